// The built-in self-test: fixture notes, the opening round trip, then every check group in order.
#include "app/app_delegate.h"
#include "core/note_codec.h"
#include "core/palette.h"
#include "notes/sticky_controller.h"
#include "selftest/checks_app.h"
#include "selftest/checks_attachments.h"
#include "selftest/checks_keychain.h"
#include "selftest/checks_modes.h"
#include "selftest/checks_network.h"
#include "selftest/checks_notes.h"
#include "selftest/checks_notices.h"
#include "selftest/checks_placement.h"
#include "selftest/checks_profile.h"
#include "selftest/checks_services.h"
#include "selftest/checks_sync.h"
#include "selftest/checks_update.h"
#include "selftest/self_test.h"

#include <QAction>
#include <cstdio>

namespace {
StickyController* fixture(AppDelegate* app, const char* id, int paletteIndex, ScreenRect frame,
                          const QString& text) {
    NoteInit init;
    init.id = QString::fromLatin1(id);
    init.color = PALETTE[paletteIndex].color;
    init.frame = frame;
    init.text = text;
    init.fontSize = 14;
    init.app = app;
    return new StickyController(init);
}

const NoteData* findRecord(const QList<NoteData>& list, const QString& id) {
    for (const NoteData& d : list)
        if (d.id == id) return &d;
    return nullptr;
}
} // namespace

int AppDelegate::runSelfTest() {
    StickyController* ta = fixture(this, "TA", 0, {100, 100, 240, 200}, QStringLiteral("제목A\n본문 줄2"));
    StickyController* tb = fixture(this, "TB", 8, {400, 100, 240, 200}, QStringLiteral("제목B만"));
    notes = {ta, tb};
    {
        QAction item;
        item.setData(QStringLiteral("TB"));
        ta->toggleLink(&item);
    }
    const double fontBefore = ta->fontSize;
    ta->setFontSize(ta->fontSize + 2);
    ta->setFontSize(ta->fontSize + 2);

    QList<NoteData> snapshot;
    for (StickyController* c : notes)
        snapshot.append(c->data());
    const NoteCodec::Encoded encoded = NoteCodec::encodeNotes(snapshot);
    const NoteCodec::DecodedNotes decoded =
        encoded.ok ? NoteCodec::decodeNotes(encoded.json) : NoteCodec::DecodedNotes{};
    const NoteData* a = decoded.ok ? findRecord(decoded.notes, QStringLiteral("TA")) : nullptr;
    const NoteData* b = decoded.ok ? findRecord(decoded.notes, QStringLiteral("TB")) : nullptr;
    if (!a || !b) {
        std::fprintf(stdout, "FAIL: 인코드/디코드\n");
        return 1;
    }

    SelfTest t(this);
    selfTestGroup1(t, *a, *b, fontBefore);
    selfTestGroup2(t);
    selfTestGroup3(t);
    selfTestGroup4(t);
    selfTestGroup5(t);
    selfTestGroup6(t);
    selfTestGroup7(t);
    selfTestGroup8(t);
    selfTestGroup9(t);
    selfTestGroup10(t);
    selfTestGroup11(t);
    selfTestGroup12(t);
    selfTestGroup13(t);
    selfTestGroup14(t);
    selfTestGroup16(t);
    selfTestGroup17(t);
    selfTestGroup18(t);
    selfTestGroup19(t);
    selfTestGroup20(t);
    selfTestGroup21(t);
    selfTestChatToggle(t);
    selfTestGroup22(t);
    selfTestGroup23(t);
    selfTestGroup24(t);
    selfTestGroup25(t);
    selfTestGroup26(t);
    selfTestGroup27(t);
    selfTestGroup28(t);
    selfTestGroup29(t);
    selfTestGroup30(t);
    selfTestGroup31(t);
    selfTestGroup32(t);
    selfTestGroup33(t);

    std::fprintf(stdout, "%s\n", t.allPass() ? "=== 셀프테스트 ALL PASS ===" : "=== 셀프테스트 실패 ===");
    std::fflush(stdout);
    return t.allPass() ? 0 : 1;
}

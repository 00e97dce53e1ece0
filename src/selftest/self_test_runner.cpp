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
#include <algorithm>
#include <cstdio>

namespace {
StickyController* fixture(AppDelegate* app, const char* id, int paletteIndex, ScreenRect frame,
                          const QString& text) {
    NoteInit init;
    init.id = QString::fromLatin1(id);
    init.fields.color = PALETTE[paletteIndex].color;
    init.frame = frame;
    init.text = text;
    init.fields.fontSize = 14;
    init.app = app;
    return new StickyController(init);
}

const NoteData* findRecord(const QList<NoteData>& list, const QString& id) {
    for (const NoteData& d : list)
        if (d.id == id) return &d;
    return nullptr;
}
} // namespace

int AppDelegate::runSelfTest(const SelfTestAdjust& adjust) {
    StickyController* ta = fixture(this, "TA", 0, {100, 100, 240, 200}, QStringLiteral("제목A\n본문 줄2"));
    StickyController* tb = fixture(this, "TB", 8, {400, 100, 240, 200}, QStringLiteral("제목B만"));
    notes = {ta, tb};
    {
        QAction item;
        item.setData(QStringLiteral("TB"));
        ta->toggleLink(&item);
    }
    const double fontBefore = ta->fields.fontSize;
    ta->setFontSize(ta->fields.fontSize + 2);
    ta->setFontSize(ta->fields.fontSize + 2);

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

    SelfTestTable groups = {
        {1, [&](SelfTest& t) { selfTestGroup1(t, *a, *b, fontBefore); }},
        {2, selfTestGroup2},
        {3, selfTestGroup3},
        {4, selfTestGroup4},
        {5, selfTestGroup5},
        {6, selfTestGroup6},
        {7, selfTestGroup7},
        {8, selfTestGroup8},
        {9, selfTestGroup9},
        {10, selfTestGroup10},
        {11, selfTestGroup11},
        {12, selfTestGroup12},
        {13, selfTestGroup13},
        {14, selfTestGroup14},
        {16, selfTestGroup16},
        {17, selfTestGroup17},
        {18, selfTestGroup18},
        {19, selfTestGroup19},
        {20, selfTestGroup20},
        // The chat half of group 21 follows its palette half.
        {21, [](SelfTest& t) {
             selfTestGroup21(t);
             selfTestChatToggle(t);
         }},
        {22, selfTestGroup22},
        {23, selfTestGroup23},
        {24, selfTestGroup24},
        {25, selfTestGroup25},
        {26, selfTestGroup26},
        {27, selfTestGroup27},
        {28, selfTestGroup28},
        {29, selfTestGroup29},
        {30, selfTestGroup30},
        {31, selfTestGroup31},
        {32, selfTestGroup32},
        {33, selfTestGroup33},
    };
    if (adjust) adjust(groups);
    std::stable_sort(groups.begin(), groups.end(),
                     [](const SelfTestGroup& x, const SelfTestGroup& y) { return x.index < y.index; });

    SelfTest t(this);
    for (const SelfTestGroup& group : groups)
        group.run(t);

    std::fprintf(stdout, "%s\n", t.allPass() ? "=== 셀프테스트 ALL PASS ===" : "=== 셀프테스트 실패 ===");
    std::fflush(stdout);
    return t.allPass() ? 0 : 1;
}

// Construction and look of a note.
#include "notes/sticky_controller.h"

#include "notes/note_fonts.h"
#include "notes/note_look.h"
#include "notes/note_views.h"
#include "notes/plain_text_widgets.h"
#include "notes/screens.h"
#include "notes/text_origin.h"
#include "platform/group_process.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QScrollBar>
#include <QTextDocument>
#include <QVariantAnimation>

namespace {

HeaderButton* makeHeaderButton(QWidget* parent, const QString& accessibleName, const QString& toolTip) {
    auto* b = new HeaderButton(parent);
    b->setAccessibleName(accessibleName);
    b->setToolTip(toolTip);
    return b;
}

// The home folder when the given folder is empty or missing.
QString resolveTerminalFolder(const QString& given) {
    const QString home = QDir::homePath();
    if (given.isEmpty()) return home;
    return QFileInfo::exists(given) ? given : home;
}

} // namespace

StickyController::StickyController(const NoteInit& init) {
    id = init.id;
    fields = init.fields;
    fields.fontSize = clampFontSize(fields.fontSize);
    // A folder only while the terminal is on (turning it on starts at home): the push scan then
    // compares an empty string for every other note instead of reading one string per note.
    fields.terminalCWD = fields.terminalActive ? resolveTerminalFolder(fields.terminalCWD) : QString();
    app = init.app;
    updatedAt = init.updatedAt;

    // Home display: the one under the frame's midpoint, unless the creator handed one over.
    std::optional<ScreenInfo> home;
    if (app) home = app->screenContaining(init.frame.mid());
    if (!home) {
        for (const ScreenInfo& s : screenProvider().screens()) {
            if (s.frame.contains(init.frame.mid())) {
                home = s;
                break;
            }
        }
    }
    homeDisplayUUID =
        init.homeDisplayUUID ? *init.homeDisplayUUID : (home ? home->key : QStringLiteral("main"));
    if (init.homeOffsetX && init.homeOffsetY) {
        homeOffsetX = *init.homeOffsetX;
        homeOffsetY = *init.homeOffsetY;
    } else if (home) {
        homeOffsetX = init.frame.minX() - home->frame.minX();
        homeOffsetY = init.frame.minY() - home->frame.minY();
    } else {
        homeOffsetX = init.frame.minX();
        homeOffsetY = init.frame.minY();
    }

    buildViews(init.frame, init.text);
    givenText_ = init.text;
    givenTextAsShown_ = textView->text();
    givenLinks_ = init.linkOrder;
}

StickyController::~StickyController() {
    GroupProcess::hangUp(quintptr(this)); // the commands a note started end with it
    if (window) {
        window->controller = nullptr;
        if (!processEnding_) window->hide();
        window->deleteLater();
    }
}

void StickyController::buildViews(const ScreenRect& frame, const QString& text) {
    window = new StickyWindow(this);
    window->resizable = true;
    // A rolled-up note's frame is its header band: lower the minimum first, or the window would
    // grow it back to the expanded minimum.
    if (fields.collapsed) window->setMinimumSize(150, int(headerHeight()));
    setFrameProgrammatically(frame);

    header = new HeaderDragView(window);
    closeButton = makeHeaderButton(header, QStringLiteral("닫기"),
                                   QStringLiteral("메모 삭제 — 내용이 있으면 먼저 묻습니다"));
    closeButton->setText(QStringLiteral("×"));
    titleLabel = new TitleLabel(header);
    linkButton = makeHeaderButton(header, QStringLiteral("연결"),
                                  QStringLiteral("다른 메모와 연결하거나 연결된 메모 보기"));
    colorButton = makeHeaderButton(header, QStringLiteral("색상"), QStringLiteral("메모 색상 바꾸기"));
    veskButton = makeHeaderButton(header, QStringLiteral("보내기"),
                                  QStringLiteral("친구에게 보내기 — 메시지나 스티커로"));
    attachButton = makeHeaderButton(header, QStringLiteral("첨부"),
                                    QStringLiteral("파일 첨부 — 올린 파일의 링크를 메모에 넣습니다"));
    // Its tip follows the note's set (applyScopeBadge).
    scopeButton = makeHeaderButton(header, QStringLiteral("공개범위"), QString());
    // The colour well sits outside the header's bounds: never visible, never clicked.
    colorWell = new QWidget(header);
    colorWell->setGeometry(-20, -20, 1, 1);
    colorWell->hide();

    dailyPlaceholderLabel = makePlainLabel({}, window);
    dailyPlaceholderLabel->setWordWrap(true);
    dailyPlaceholderLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    dailyPlaceholderLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    dailyPlaceholderLabel->hide();

    textView = new NoteTextView(window);
    textView->setPlainText(text);
    // The note's own text counts as written, not typed.
    markAllAsApplications(textView->document());
    textView->controller = this;
    scroll = textView;

    // Bottom to top: placeholder, body, header (and a log-in form's password field).
    dailyPlaceholderLabel->lower();
    textView->raise();
    header->raise();

    header->controller = this;
    header->controllerObject = this;

    QObject::connect(closeButton, &HeaderButton::clicked, this, &StickyController::closeNote);
    QObject::connect(linkButton, &HeaderButton::clicked, this, [this] { showLinks(linkButton); });
    QObject::connect(veskButton, &HeaderButton::clicked, this, [this] { showVeskMenu(veskButton); });
    QObject::connect(scopeButton, &HeaderButton::clicked, this, &StickyController::toggleNoteScope);
    QObject::connect(colorButton, &HeaderButton::clicked, this, [this] { showPalette(colorButton); });
    QObject::connect(attachButton, &HeaderButton::clicked, this, &StickyController::attachFile);
    QObject::connect(textView, &QPlainTextEdit::textChanged, this, &StickyController::textDidChange);
    // Qt scrolls and re-wraps the text under the password field: it follows.
    QObject::connect(textView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (login.mode) layoutLoginPasswordOverlay();
    });

    window->watchForEdges(textView->viewport());
    window->watchForEdges(header);
    window->watchForEdges(titleLabel);

    textView->setFont(noteFont(fields.fontSize));
    layoutHeader();
    applyColor(fields.color);
    updateTitle();

    if (fields.collapsed) applyCollapsedState();
}

void StickyController::applyCollapsedState() {
    scroll->hide();
    window->resizable = false;
    window->setMinimumSize(150, int(headerHeight()));
}

double StickyController::headerHeight() const {
    return headerHeightFor(fields.fontSize);
}

void StickyController::layoutHeader() {
    const double W = window->width(), H = window->height();
    const HeaderLayout l = layoutHeaderRects(W, H, fields.fontSize);
    // Rects are y-up inside the note; the widgets are y-down.
    auto place = [](QWidget* w, const ScreenRect& r, double parentHeight) {
        w->setGeometry(QRect(int(std::lround(r.x)), int(std::lround(parentHeight - (r.y + r.height))),
                             int(std::lround(r.width)), int(std::lround(r.height))));
    };
    place(header, l.header, H);
    place(textView, l.body, H);
    const double hh = l.headerHeight;
    place(closeButton, l.closeButton, hh);
    place(colorButton, l.colorButton, hh);
    place(linkButton, l.linkButton, hh);
    place(veskButton, l.veskButton, hh);
    place(attachButton, l.attachButton, hh);
    place(scopeButton, l.scopeButton, hh);
    place(titleLabel, l.title, hh);
    place(dailyPlaceholderLabel, l.placeholder, H);

    titleLabel->setFont(noteFont(l.titleFontSize, true));
    closeButton->setFont(noteFont(l.closeFontSize, true));
    const QColor tint = toQColor(readableText(fields.color));
    const QSize symbol(int(std::lround(l.closeButton.width)), int(std::lround(l.closeButton.height)));
    for (HeaderButton* b : {linkButton, veskButton, attachButton, scopeButton})
        b->setIconSize(symbol);
    linkButton->setIcon(symbolIcon(QStringLiteral("link"), tint, l.symbolSize));
    veskButton->setIcon(symbolIcon(QStringLiteral("envelope"), tint, l.symbolSize));
    attachButton->setIcon(symbolIcon(QStringLiteral("paperclip"), tint, l.symbolSize));
    applyScopeBadge(l.symbolSize);
    colorButton->setIconSize(QSize(int(l.swatchSize), int(l.swatchSize)));
    colorButton->setIcon(swatchIcon(fields.color, l.swatchSize));

    textView->setFont(noteFont(fields.fontSize));
    dailyPlaceholderLabel->setFont(noteFont(fields.fontSize));
    window->headerHeight = hh;
    window->update();
    if (login.mode) layoutLoginPasswordOverlay();
}

void StickyController::applyColor(const Rgba& c) {
    fields.color = c;
    const Rgba d = darkened(c);
    window->setLook(c, d, d, normalBorderWidth, headerHeight());
    // A colour, font or link change of the key note keeps its key border.
    if (isKey_) window->setBorder(keyBorderColor, keyBorderWidth);
    // A key change during a link flash (the revealing note taking the keyboard) leaves the flash be;
    // its own restore puts the border back.
    if (flash_) window->setBorder(linkFlashColor, flash_->currentValue().toDouble());
    const QColor t = toQColor(readableText(c));
    QPalette pal = textView->palette();
    pal.setColor(QPalette::Text, t);
    pal.setColor(QPalette::WindowText, t);
    textView->setPalette(pal);
    colorButton->setIcon(swatchIcon(c, headerHeight() - 10));
    const double symbolSize = std::max(11.0, 0.8 * fields.fontSize);
    linkButton->setIcon(symbolIcon(QStringLiteral("link"), t, symbolSize));
    veskButton->setIcon(symbolIcon(QStringLiteral("envelope"), t, symbolSize));
    attachButton->setIcon(symbolIcon(QStringLiteral("paperclip"), t, symbolSize));
    applyScopeBadge(symbolSize);
    QPalette cp = closeButton->palette();
    cp.setColor(QPalette::ButtonText, t);
    closeButton->setPalette(cp);
    titleLabel->setTextColor(t);
    QColor faint = t;
    faint.setAlphaF(0.38f);
    QPalette pp = dailyPlaceholderLabel->palette();
    pp.setColor(QPalette::WindowText, faint);
    dailyPlaceholderLabel->setPalette(pp);
}

void StickyController::windowDidBecomeKey() {
    isKey_ = true;
    window->setBorder(keyBorderColor, keyBorderWidth);
    emit becameKey();
}

void StickyController::windowDidResignKey() {
    isKey_ = false;
    applyColor(fields.color);
}

void StickyController::windowWillClose() {
    // Closing only hides the window; the note stays in the list and in the file. A closed window
    // loses its desktop (Qt's quit closes every window before the last save), so read it now.
    refreshSpaceFromWindow();
    GroupProcess::hangUp(quintptr(this));
}

void StickyController::closeNote() {
    if (app) app->removeNote(this);
}

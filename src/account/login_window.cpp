/*
 * Builds a frameless log-in panel once, in the constructor, and afterwards only shows, hides,
 * folds and fills it. doLogin() sends the typed id and password to the identity service; the reply
 * stores the session and starts a second log-in at the messenger service, tied to the first by the
 * number LumoraSession::logIn() returned. Both replies are queued to the application object's
 * thread before they touch widgets or the session, and both first check through a QPointer that
 * the controller still exists.
 */
#include "account/login_window.h"

#include "account/lumora_session.h"
#include "core/lumora_config.h"
#include "core/palette.h"
#include "core/user_notice.h"
#include "net/lumora_messenger_api.h"
#include "notes/frame_place.h"
#include "notes/note_fonts.h"
#include "notes/note_host.h"
#include "notes/note_look.h"
#include "notes/note_title.h"
#include "notes/note_views.h"
#include "notes/paper_widgets.h"
#include "notes/plain_text_widgets.h"
#include "platform/system_log.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QShortcut>
#include <QWindow>
#include <algorithm>

namespace {

// The colours are function-local statics, computed on first use, so they don't depend on the order
// in which globals are initialised.
const QColor& bodyColor() {
    static const QColor c = toQColor(PALETTE[0].color);
    return c;
}
const QColor& headColor() {
    // Each channel is cut by a tenth, so 0.80 becomes 0.72: the header band and border are a
    // darker shade of the same paper.
    static const QColor c =
        QColor::fromRgbF(bodyColor().redF() * 0.9f, bodyColor().greenF() * 0.9f, bodyColor().blueF() * 0.9f);
    return c;
}
const QColor& textColor() {
    static const QColor c = toQColor(readableText(PALETTE[0].color));
    return c;
}

// The panel itself: a rounded sheet in the body colour with its header band and a hairline border.
class LoginPanelWindow : public QWidget {
public:
    LoginPanelWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
        // The result picks the corner radius in paintEvent(): 8 when true, 0 otherwise.
        rounded_ = useTranslucentBackground(this);
        setWindowTitle(QStringLiteral("루모라 로그인"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath sheet;
        const double radius = rounded_ ? 8 : 0;
        // The border is drawn one pixel wide and centred on this path; the half-pixel inset makes
        // it fill whole pixels and stay inside the widget.
        sheet.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        p.fillPath(sheet, bodyColor());
        // The clip keeps the header band within the rounded top corners. It is undone before the
        // border is drawn, since it would cut off the outer half of that line.
        p.save();
        p.setClipPath(sheet);
        p.fillRect(QRectF(0, 0, width(), LoginWindowController::headerHeight), headColor());
        p.restore();
        p.setPen(QPen(headColor(), 1));
        p.drawPath(sheet);
    }

private:
    bool rounded_ = true;
};

QLabel* plainLabel(const QString& text, QWidget* parent, double pointSize, bool bold, const QColor& color) {
    auto* label = makePlainLabel(text, parent);
    label->setFont(noteFont(pointSize, bold));
    // HexArgb writes the alpha into the style sheet; the plain colour name would drop it, and the
    // status line's 75 % opacity with it.
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    return label;
}

} // namespace

LoginWindowController::Services LoginWindowController::Services::standard() {
    return {IdentityEndpoint::standard(), LumoraAPI::standardEndpoint(),
            [](const QUrl& url) { QDesktopServices::openUrl(url); }, LumoraConfig::identitySiteHost()};
}

LoginWindowController::LoginWindowController(NoteHost* app_, Services services)
    : app(app_), services_(std::move(services)) {
    build();
}

LoginWindowController::~LoginWindowController() {
    // The window has no parent widget, so nothing else deletes it; its child widgets go with it.
    delete window;
}

void LoginWindowController::build() {
    window = new LoginPanelWindow;
    window->resize(int(panelWidth), int(panelHeight));

    auto* header = new HeaderDragView(window);
    header->controller = this;
    header->controllerObject = this;
    // place() takes the parent's height and a y counted from the bottom edge: 220 - 24 = 196 puts
    // the 24-high header at the very top.
    place(header, panelHeight, 0, panelHeight - headerHeight, panelWidth, headerHeight);
    auto* closeButton = new QPushButton(QStringLiteral("×"), header);
    closeButton->setFlat(true);
    // The button takes no focus, so clicking it doesn't pull the caret out of a field.
    closeButton->setFocusPolicy(Qt::NoFocus);
    closeButton->setFont(noteFont(13, true));
    closeButton->setStyleSheet(
        QStringLiteral("color: %1; border: none; background: transparent;").arg(textColor().name()));
    place(closeButton, headerHeight, 5, 4, headerHeight - 8, headerHeight - 8);
    connect(closeButton, &QPushButton::clicked, this, &LoginWindowController::closeSelf);
    auto* title = plainLabel(QStringLiteral("루모라 로그인"), header, 11.4, true, textColor());
    const double closeRight = 5 + headerHeight - 8;
    // closeRight is 5 + 24 - 8 = 21, so the title starts at 25 and is 240 - 21 - 8 = 211 wide,
    // ending 4 short of the right edge.
    place(title, headerHeight, closeRight + 4, (headerHeight - 16) / 2, panelWidth - closeRight - 8, 16);

    content = new QWidget(window);
    const double contentHeight = panelHeight - headerHeight;
    place(content, panelHeight, 0, 0, panelWidth, contentHeight);
    header->raise();

    // The plain callbacks below have no receiver whose end would disconnect them, as connect()
    // has, so they test this pointer first.
    QPointer<LoginWindowController> self(this);
    // Lays out one row: label, field and the rule under the field. The rule is created here and
    // handed back through the reference; the caller creates the field, whose class differs between
    // the rows.
    const auto makeRow = [&](const QString& labelText, double y, double labelWidth, RuleLine*& rule,
                             PaperTextField* field) {
        auto* label = plainLabel(labelText, content, 12, false, textColor());
        // The label is never cut: wider fonts than the one the layout was drawn for push the field right.
        labelWidth = std::max(labelWidth, double(label->fontMetrics().horizontalAdvance(labelText) + 2));
        place(label, contentHeight, 6, y, labelWidth, 18);
        // The right edge stays at 234 whatever the label needs: a width of 50 gives x 58 and width
        // 176, a width of 70 gives x 78 and width 156.
        const double x = 6 + labelWidth + 2, width = panelWidth - (6 + labelWidth) - 6 - 2;
        rule = new RuleLine(content);
        place(rule, contentHeight, x, y - 2, width, 1);
        field->setParent(content);
        field->configurePaperStyle();
        field->setFont(noteSized(field->font(), 12));
        field->setPlaceholderText(QStringLiteral("______"));
        place(field, contentHeight, x, y, width, 18);
    };
    idField = new PaperTextField;
    makeRow(QStringLiteral("아이디:"), 150, 50, idRule, idField);
    pwField = new PaperSecureField;
    makeRow(QStringLiteral("비밀번호:"), 122, 62, pwRule, pwField);

    QFont linkFont = noteFont(12, true);
    linkFont.setUnderline(true);
    loginLink = new LinkButton(QStringLiteral("<로그인>"), content);
    signupLink = new LinkButton(QStringLiteral("<회원가입>"), content);
    for (LinkButton* link : {loginLink, signupLink}) {
        link->setFont(linkFont);
        QPalette pal = link->palette();
        pal.setColor(QPalette::ButtonText, textColor());
        link->setPalette(pal);
    }
    place(loginLink, contentHeight, 6, 84, 74, 20);
    place(signupLink, contentHeight, 6 + 74 + 8, 84, 110, 20);
    connect(loginLink, &QPushButton::clicked, this, &LoginWindowController::doLogin);
    connect(signupLink, &QPushButton::clicked, this, &LoginWindowController::openSignupPage);

    QColor statusColor = textColor();
    statusColor.setAlphaF(0.75f);
    statusLabel = plainLabel(QString(), content, 11, false, statusColor);
    statusLabel->setWordWrap(true);
    statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(statusLabel, contentHeight, 6, 6, 228, 66);

    // Each strip spans the whole panel from the rule to the top of the field (148 to 168 here), so
    // a click on the label or beside the field also focuses the field.
    auto* idRow = new RowClickCatcher(content);
    place(idRow, contentHeight, 0, 148, panelWidth, 20);
    auto* pwRow = new RowClickCatcher(content);
    place(pwRow, contentHeight, 0, 120, panelWidth, 20);
    idRow->onClick = [self] {
        if (self) self->idField->setFocus(Qt::MouseFocusReason);
    };
    pwRow->onClick = [self] {
        if (self) self->pwField->setFocus(Qt::MouseFocusReason);
    };

    // Lighting one rule dims the other in the same step, so the two are not lit together.
    idField->onFocus = [self](bool) {
        if (!self) return;
        self->idRule->setFocused(true);
        self->pwRule->setFocused(false);
    };
    pwField->onFocus = [self](bool) {
        if (!self) return;
        self->pwRule->setFocused(true);
        self->idRule->setFocused(false);
    };
    // editingFinished also comes on Return, when the field may still have the focus; the rule is
    // dimmed only once the focus has really gone.
    connect(idField, &QLineEdit::editingFinished, this, [this] {
        if (!idField->hasFocus()) idRule->setFocused(false);
    });
    connect(pwField, &QLineEdit::editingFinished, this, [this] {
        if (!pwField->hasFocus()) pwRule->setFocused(false);
    });
    // Return: from the id on to the password; in the password, the log-in.
    connect(idField, &QLineEdit::returnPressed, this, [this] { pwField->setFocus(Qt::TabFocusReason); });
    connect(pwField, &QLineEdit::returnPressed, this, &LoginWindowController::doLogin);

    // Without the sign-up link, Tab runs in a circle: id, password, log-in link, id.
    signupLink->setFocusPolicy(Qt::NoFocus);
    QWidget::setTabOrder(idField, pwField);
    QWidget::setTabOrder(pwField, loginLink);
    QWidget::setTabOrder(loginLink, idField);

    // Escape closes the panel only while it is the active window.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &LoginWindowController::closeSelf);
}

namespace {
// Changes the hint on the shown window in place: QWidget::setWindowFlags would hide the window.
void setFloating(QWidget* w, bool on) {
    Qt::WindowFlags flags = w->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    if (flags == w->windowFlags()) return;
    // This changes only the widget's own record of its flags, so the native window is told
    // separately. Before the first show there is no handle yet, and the window is later created
    // with the recorded flags.
    w->overrideWindowFlags(flags);
    if (QWindow* handle = w->windowHandle()) handle->setFlags(flags);
}
} // namespace

void LoginWindowController::stopFloating() {
    setFloating(window, false);
}

void LoginWindowController::show() {
    setFloating(window, true);
    idField->setText(LumoraSession::shared().lumoraId.value_or(QString()));
    // The centre of the free screen area less the window's own centre offset gives its top left
    // corner. With no screen the window stays where it was.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    // Set before show(), or the panel would flash at full opacity before the fade begins.
    window->setWindowOpacity(0);
    window->show();
    window->raise();
    window->activateWindow();
    idField->setFocus(Qt::OtherFocusReason);
    auto* fade = new QPropertyAnimation(window, "windowOpacity", window);
    fade->setDuration(150);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    // Each show() makes a new animation; deleting it when it stops keeps them from piling up under
    // the window.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void LoginWindowController::closeSelf() {
    window->close();
}

void LoginWindowController::openSignupPage() {
    // Without a configured host or an opener the link does nothing.
    if (services_.identitySiteHost.isEmpty() || !services_.openUrl) return;
    const QUrl url(QStringLiteral("https://") + services_.identitySiteHost + QStringLiteral("/signup"),
                   QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return;
    services_.openUrl(url);
}

void LoginWindowController::toggleCollapse() {
    // Qt's origin is the top left, so keeping the top edge is keeping y.
    const QRect frame = window->geometry();
    double target;
    if (!collapsed) {
        // The height is remembered at each fold, so unfolding restores what was there: 220 is
        // stored, the window shrinks to 24, and the next call brings back 220.
        expandedHeight = frame.height();
        target = headerHeight;
        collapsed = true;
        // Hidden rather than just cut off, so the fields and links also leave the Tab order while
        // the panel is folded.
        content->hide();
    } else {
        target = expandedHeight.value_or(panelHeight);
        collapsed = false;
        content->show();
    }
    window->setGeometry(frame.x(), frame.y(), frame.width(), int(target));
}

void LoginWindowController::doLogin() {
    const QString id = trimBlanks(idField->text());
    // Only the id is trimmed. Blanks may belong to a password, so one made of blanks alone counts
    // as filled in.
    const QString pw = pwField->text();
    if (id.isEmpty() || pw.isEmpty()) {
        statusLabel->setText(loginWindowEmptyText);
        return;
    }
    // One request at a time: Returns pressed while it is out send nothing more.
    if (loggingIn_) return;
    // Cleared only when the reply is handled, before its outcome is looked at, so a failed log-in
    // can be tried again.
    loggingIn_ = true;
    statusLabel->setText(QStringLiteral("로그인 중…"));
    QPointer<LoginWindowController> self(this);
    LumoraIdentity::login(
        services_.identity, id, pw, [self, pw](const LumoraIdentity::LoginOutcome& outcome) {
            // Queued, so the handler runs on the application object's thread whatever thread the
            // reply came on, and not before doLogin() has returned, even if the reply came at
            // once.
            QMetaObject::invokeMethod(
                qApp,
                [self, pw, outcome] {
                    if (!self) return;
                    self->loggingIn_ = false;
                    if (!outcome.isOk()) {
                        self->statusLabel->setText(QStringLiteral("로그인 실패: ") + *outcome.failure);
                        return;
                    }
                    // The session is stored before the pull starts, so the pull finds the new memo
                    // token. The number is kept to recognise this log-in later.
                    const quint64 logIn = LumoraSession::shared().logIn(outcome.owner, outcome.memoToken);
                    self->statusLabel->setText(QStringLiteral("로그인 성공"));
                    self->window->close();
                    if (self->app) self->app->cloudSyncPullMerge();
                    // The pull runs code outside this class, so the controller is checked again.
                    // The id passed on is the owner from the reply, not the text typed.
                    if (self) self->connectVeskBestEffort(outcome.owner, pw, logIn);
                },
                Qt::QueuedConnection);
        });
}

// The log-in has already succeeded by now, so a failure here goes to the system log and leaves the
// memo session and status line alone. loggingIn_ is already false, so another log-in may start
// while this request is out.
void LoginWindowController::connectVeskBestEffort(const QString& id, const QString& pw, quint64 logIn) {
    QPointer<LoginWindowController> self(this);
    LumoraAPI::login(services_.vesk, id, pw, [self, logIn](const LumoraAPI::LoginResult& result) {
        QMetaObject::invokeMethod(
            qApp,
            [self, result, logIn] {
                if (!self) return;
                if (!result.ok()) {
                    systemLog(QStringLiteral("루모라벡 로그인 실패(베스트에포트, 메시지·송금만 비활성): ") +
                              result.error().text);
                    return;
                }
                // A log-in or log-out made while this one was out is what the user did last.
                if (!LumoraSession::shared().isCurrentLogIn(logIn)) return;
                const LumoraAPI::LoginRecord& r = result.value();
                LumoraSession::shared().save(r.id, r.token, r.name, r.role);
                UserNotice::toast(QStringLiteral("루모라벡 연결됨 — 메시지·송금 사용 가능"));
            },
            Qt::QueuedConnection);
    });
}

#pragma once

#include "net/lumora_identity_auth.h"
#include "net/service_reply.h"
#include "notes/sticky_controller.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class NoteHost;
class PaperTextField;
class PaperSecureField;
class RuleLine;
class LinkButton;

// The small paper panel for the unified log-in: id, password, a log-in link, a sign-up link and a
// status line. A log-in stores the memo session, closes the panel, starts a cloud pull and then tries
// the messenger log-in on a best-effort basis. Shown again and again; closing only hides it.
class LoginWindowController : public QObject, public HeaderCollapsible {
    Q_OBJECT
public:
    // Where its requests go and how a web page opens; tests point them at their own.
    struct Services {
        IdentityEndpoint identity;
        ServiceEndpoint vesk;
        std::function<void(const QUrl&)> openUrl;
        QString identitySiteHost;
        static Services standard();
    };

    explicit LoginWindowController(NoteHost* app, Services services = Services::standard());
    ~LoginWindowController() override;

    void show();
    // The panel floats above every window until a note of ours is put in front of it (a new note
    // by Ctrl+N from the panel must not open under it); shown again, it floats again.
    void stopFloating();
    void doLogin();
    void closeSelf();
    void openSignupPage();
    void toggleCollapse() override;

    QWidget* window = nullptr; // owned
    PaperTextField* idField = nullptr;
    PaperSecureField* pwField = nullptr;
    RuleLine* idRule = nullptr;
    RuleLine* pwRule = nullptr;
    QLabel* statusLabel = nullptr;
    LinkButton* loginLink = nullptr;
    LinkButton* signupLink = nullptr;
    QPointer<NoteHost> app;
    QWidget* content = nullptr;
    bool collapsed = false;
    std::optional<double> expandedHeight;

    static constexpr double headerHeight = 24;
    static constexpr double panelWidth = 240, panelHeight = 220;

private:
    void build();
    void connectVeskBestEffort(const QString& id, const QString& pw, quint64 logIn);

    Services services_;
    bool loggingIn_ = false; // a log-in request is out
};

inline const QString loginWindowEmptyText = QStringLiteral("ID/비밀번호를 입력하세요");

#pragma once

#include "core/memo_token.h"
#include "core/note_data.h"
#include "core/note_fields.h"
#include "core/rgba.h"
#include "net/lumora_ai_api.h"
#include "notes/feature_state.h"
#include "notes/form_states.h"
#include "notes/mode_states.h"
#include "notes/note_host.h"
#include "notes/screen_rect.h"
#include "notes/window_geometry.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QVariantAnimation;
class QLabel;
class QLineEdit;
class QMenu;
class QTemporaryDir;
class QTimer;
class QWidget;
class StickyWindow;
class HeaderDragView;
class NoteTextView;
class TitleLabel;
class HeaderButton;

// The role a header double click talks to.
class HeaderCollapsible {
public:
    virtual ~HeaderCollapsible() = default;
    virtual void toggleCollapse() = 0;
};

// Everything a note is built from. Unset optionals mean "not given": the home display then comes
// from the frame, and the Space and roll-up height stay unknown.
struct NoteInit {
    QString id;
    NoteFields fields;
    QStringList linkOrder; // the links as a record listed them: saved in that order while unchanged
    ScreenRect frame;      // content frame, global y-up coordinates
    QString text;
    NoteHost* app = nullptr;
    double updatedAt = nowSeconds();
    std::optional<QString> homeDisplayUUID;
    std::optional<double> homeOffsetX;
    std::optional<double> homeOffsetY;
};

// One note: its window, header and text views, and all per-note state. Main thread only.
class StickyController : public QObject, public HeaderCollapsible {
    Q_OBJECT
public:
    explicit StickyController(const NoteInit& init);
    ~StickyController() override;
    // Once the event loop has ended for good: a note going away leaves its window to the end of the
    // process instead of hiding it first (a round trip to the window system per note).
    static void processEnding() { processEnding_ = true; }

    // Identity and what the note file and the memo cloud keep of it besides its text and place
    QString id;
    NoteFields fields;

    // Views, made once by the constructor
    StickyWindow* window = nullptr; // also the container: it paints the paper, border and header band
    NoteTextView* textView = nullptr;
    QWidget* scroll = nullptr; // the scrolling body (the text view itself)
    HeaderDragView* header = nullptr;
    TitleLabel* titleLabel = nullptr;
    HeaderButton* closeButton = nullptr;
    HeaderButton* linkButton = nullptr;
    HeaderButton* colorButton = nullptr;
    HeaderButton* veskButton = nullptr;
    HeaderButton* attachButton = nullptr;
    HeaderButton* scopeButton = nullptr;
    QWidget* colorWell = nullptr;

    // Time and owner
    double updatedAt = 0;
    QPointer<NoteHost> app;

    // Messenger origin
    std::optional<QString> incomingFrom;
    std::optional<QString> incomingRoom;
    std::optional<qint64> incomingSeq;
    // The envelope menu (social/sticky_controller_vesk.cpp), built afresh on every click: send the note
    // as a message or sticker, send wallet assets, reply to the friend it came from; logged out, only
    // the log-in.
    void showVeskMenu(QWidget* button);
    QMenu* makeVeskMenu(QWidget* parent);
    void openSendMessage();
    void openSendMoney();
    void openSendSticker();
    void openLogin();
    // Sends this note as a sticker to the friend whose sticker it came from.
    void replyToSticker();

    // Placement
    QString homeDisplayUUID = QStringLiteral("main");
    double homeOffsetX = 0, homeOffsetY = 0;
    bool isFallbackPlacement = false;
    bool suppressMoveTracking = false;

    // Note modes
    ChatModeState chat;
    TerminalModeState terminal;
    ProfileModeState profile;

    // Spaces
    bool isSpaceFallback = false;

    // Text forms and sets
    LoginFormState login;
    std::shared_ptr<StickerFeatureState> feature; // a feature sticker's state; empty for every other note
    // A form's lock on the user's edits: asked before a key, an input-method commit, a paste or drop and
    // a context-menu edit change the text (position and removed length in UTF-16 units, and what would
    // be inserted). Empty: every edit is allowed. Writes of the application are never asked.
    std::function<bool(int position, int removed, const QString& inserted)> editGate;
    bool reportMode = false, reportBusy = false;
    bool uploadMode = false, uploadBusy = false;
    std::optional<QString> uploadFilePath;
    FeedState feed;
    ConfirmStickerState confirm;

    // A sticker that is never saved and closes without the delete question.
    bool isFeatureNote() const { return feature != nullptr || confirm.active; }
    // A form or sticker: its text is the form, so files never go into it.
    bool isFormNote() const { return login.mode || reportMode || uploadMode || feed.mode || isFeatureNote(); }

    // Daily phrase: the faint label over an empty note shows `phrase.placeholderText`.
    QLabel* dailyPlaceholderLabel = nullptr;
    DailyPhraseState phrase;

    // Snapping
    std::optional<ScreenRect> preSnapFrame;

    double headerHeight() const;

    // Look
    void applyColor(const Rgba& c);
    void layoutHeader();
    // Draws the scope button for the note's set at the given symbol size.
    void applyScopeBadge(double symbolSize);
    // The scope button: the shared set and this computer's set, each to the other.
    void toggleNoteScope();

    // Title, text and Return
    void updateTitle();
    static constexpr int windowTitleDelayMs = 400;
    void textDidChange();
    // Text the application writes (forms, merges, answers): not the user's edit, so no time stamp and
    // no save of its own; the caret and the scroll position stay where they were.
    void setApplicationText(const QString& text);
    // The same, line by line (the feature stickers' forms): lines that stay keep their characters and
    // who wrote them, and the caret keeps its line and column, or moves to the line written in place
    // of its own.
    void rewriteApplicationText(const QString& text);
    // Gives characters the application wrote back to the user (a value it kept for them), outside the
    // undo history.
    void markAsTyped(int from, int to);
    // A mode's line written at a position (placeholder, answer, output), in the current character
    // format and, like setApplicationText, not the user's edit. Returns the position after it.
    int insertApplicationText(int position, const QString& text);
    // Replaces the first occurrence of `find` the same way; the position after the new text, or
    // nothing when `find` is no longer in the note.
    std::optional<int> replaceApplicationText(const QString& find, const QString& with);
    // Whether the line holding `position` holds no character the application wrote (the note file's
    // text counts as written; see text_origin.h). Lines from elsewhere are data, never commands.
    bool isTypedLine(int position) const;
    // Editing commands of the body; true means handled (the text view then does nothing more).
    enum class EditCommand { InsertNewline, Other };
    bool textViewDoCommand(EditCommand command);
    void updateDailyPlaceholderVisibility();
    // Offers a phrase over the note (nothing clears it) and refreshes the label.
    void setDailyPlaceholderText(const std::optional<QString>& text);

    // Mode handlers asked for Return, in this order; each answers whether it consumed the line.
    // Chat and terminal live in src/modes/ (sticky_controller_chat.cpp, sticky_controller_terminal.cpp).
    virtual void handleProfileEnter();
    virtual bool handleTerminalEnter();
    virtual bool handleChatEnter();

    // Assistant chat: the menu's toggle, and the placeholder and request of a confirmed line.
    void toggleChatActive();
    void insertChatPlaceholderAndSend(const QString& message, const QList<ChatTurn>& history,
                                      bool showNotice);
    // Private profile (src/modes/sticky_controller_profile.cpp): the menu's toggle, and the next
    // question (or the closing line) written at the end of the note.
    void toggleProfileActive();
    void insertNextProfileQuestion();
    // Phrase of the day (src/modes/sticky_controller_phrase.cpp): the three commands on an empty
    // note, and the random phrase a new empty note asks for.
    void adoptDailyGreetingShortcut();
    void nextGreetingShortcut();
    void prevGreetingShortcut();
    void offerRandomPhrase();
    // Terminal: a line of the mode's own (queued, or at once) and a command's placeholder and run.
    void 터미널줄삽입(const QString& text);
    void 터미널줄삽입_지금(const QString& text);
    void insertTerminalPlaceholderAndRun(const QString& cmd, const QString& cwd);

    // Geometry: applied at once, so the frame reads back right after each call.
    void setFontSize(double size);
    void toggleCollapse() override;
    void collapse();
    void expand();
    void resizeBy(double dw, double dh);
    void moveBy(double dx, double dy);
    void applySnap(SnapKind kind);
    void restoreSnapFrame();
    // The native window id (created when needed), for the desktop Spaces.
    qint64 windowNumber() const;

    // Links: the action's data is the other note's id.
    void showLinks(QWidget* button);
    // The link entries, then the set-move item of the application (none for a form or sticker).
    void populateLinkMenu(QMenu* menu);
    void toggleLink(QAction* item);
    void revealLinks();
    void flash();

    // Colours: the palette menu's actions carry the palette index; the shared colour panel reports
    // every change to wellChanged while this note is bound to it.
    void showPalette(QWidget* button);
    void populatePaletteMenu(QMenu* menu);
    void pickPreset(QAction* item);
    void pickCustom();
    void wellChanged(const Rgba& c);

    // Attachments: a file picked, pasted or dropped is uploaded, shared and linked in the text.
    void attachFile();
    void uploadAndInsertAttachment(const QString& filePath);
    // The same for a file the application made for it (a pasted image): its private folder goes
    // with the last holder, once the upload ended or was refused.
    void uploadAndInsertAttachment(const QString& filePath, std::shared_ptr<QTemporaryDir> madeIn);

    // Placement and snapshot
    NoteData data();
    void markHomePlacement();
    ScreenRect frame() const;
    // Sets the window frame by program: never taken as a move by the user.
    void setFrameProgrammatically(const ScreenRect& r);

    // Window callbacks
    void windowDidBecomeKey();
    void windowDidResignKey();
    void windowDidMove();
    void windowDidResize();
    void windowWillClose();

    // Header actions
    void closeNote();

    // The log-in sticker's password field: over the value of the first "비밀번호:" line while the text
    // has one, hidden otherwise. Follows scrolling, text changes, resizes and font changes.
    void layoutLoginPasswordOverlay();
    // That field, made the first time a log-in form asks for it (login.pwOverlay until then null):
    // a note that never shows the form never builds it.
    QLineEdit* loginPasswordField();

    // The title text as shown (plain), for checks and the notice flash.
    QString titleText() const;

    // What the note file gets: the text the note was made with until it is changed.
    QString savedText() const;

signals:
    // The window became the active one (after windowDidBecomeKey has run).
    void becameKey();
    // The body is shown again after a roll-up.
    void unrolled();
    // The window moved or was resized, by anyone.
    void frameChanged();

private:
    void buildViews(const ScreenRect& frame, const QString& text);
    void applyCollapsedState();
    // Whether a reported move or resize is the user's. Moves to where the program put the window
    // (also reported late, after a later change), and whatever the window manager does before the
    // window is on screen (placing it at map time), are not.
    bool isUserGeometryChange();
    void rememberProgrammaticGeometry(const QRect& g);
    // Takes the desktop the window is on into spaceID and spaceOrderIndex, when it can be read.
    void refreshSpaceFromWindow();
    void touchAndScheduleSaves();
    void startAttachmentUpload(const QString& filePath, const MemoCredentials& credentials,
                               std::shared_ptr<QTemporaryDir> madeIn);
    void addLinkEntries(QMenu* menu, const QList<StickyController*>& others);
    // The text the title's first line is taken from: the first block, or the whole text if needed.
    QString firstLineSource() const;
    void showTitle();
    void showWindowTitle();
    void showWindowTitleAfterTyping();
    QTimer* windowTitleTimer_ = nullptr;

    bool applyingAppText_ = false;
    bool isKey_ = false;

    QList<QRect> programmaticGeometries_; // most recent last
    QPointer<QVariantAnimation> flash_;   // while a link flash runs
    // The text view turns a lone CR, U+2028/2029 and some non-characters into line breaks, and the
    // link set merges repeated ids: kept as given so that a start and quit changes no note.
    QString givenText_;
    QString givenTextAsShown_;
    QStringList givenLinks_;

private:
    static inline bool processEnding_ = false;
};

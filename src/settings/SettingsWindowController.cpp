#include "settings/SettingsWindowController.h"

#include "core/AppSettings.h"
#include "platform/LaunchAtLogin.h"
#include "core/PreferenceDomain.h"
#include "settings/SettingsView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace velmora {

namespace {

const QString frameKey = QStringLiteral("SettingsWindow");

} // namespace

SettingsWindowController::SettingsWindowController(
    AppSettings& settings, LaunchAtLogin& launchAtLogin, NowPlayingController& nowPlaying,
    AudioVisualizer& visualizer, CalendarController& calendar, Updates& updates,
    std::function<void()> showSetup, std::function<void()> quit, Accessibility& accessibility,
    Accessibility* mediaKeys, const TrayHost* trayHost)
    : m_settings(settings)
    , m_launchAtLogin(launchAtLogin)
    , m_nowPlaying(nowPlaying)
    , m_visualizer(visualizer)
    , m_calendar(calendar)
    , m_updates(updates)
    , m_showSetup(std::move(showSetup))
    , m_quit(std::move(quit))
    , m_accessibility(accessibility)
    , m_mediaKeys(mediaKeys)
    , m_trayHost(trayHost) {}

SettingsWindowController::~SettingsWindowController() {
    if (m_window) m_window->removeEventFilter(this);
}

void SettingsWindowController::show() {
    const bool built = !m_window;
    if (built) m_window = makeWindow();

    // A login item changed elsewhere while the window was closed shows at once.
    const LaunchAtLogin::Status status = m_launchAtLogin.systemStatus();
    if (status != m_launchAtLogin.status()) m_launchAtLogin.setStatus(status);

    // A window the user minimised comes back too: showing it alone leaves it iconified.
    if (m_window->isMinimized())
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    QMetaObject::invokeMethod(
        this,
        [window = QPointer<QWidget>(m_window.get()), built] {
            if (!window) return;
            window->raise();
            window->activateWindow();
            // A new window opens with no control focused; a shown one keeps its focus.
            if (built) window->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

std::unique_ptr<QWidget> SettingsWindowController::makeWindow() {
    auto window = std::make_unique<QWidget>(
        nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                     Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    window->setObjectName(QStringLiteral("settingsWindow"));
    window->setWindowTitle(QStringLiteral("Velmora Settings"));
    window->setFocusPolicy(Qt::ClickFocus);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new SettingsView(m_settings, m_launchAtLogin, m_nowPlaying, m_calendar, m_visualizer,
                              m_updates, m_showSetup, m_accessibility, window.get(), m_mediaKeys,
                              m_trayHost);
    layout->addWidget(m_view);
    window->setFixedSize(contentWidth, contentHeight);

    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QRect fitted = screen ? fittedContent(available, m_view->minimumHeight())
                                : QRect(0, 0, contentWidth, contentHeight);
    window->setFixedSize(fitted.size());
    if (screen) window->setGeometry(fitted); // the content, not the frame
    if (const auto saved = m_settings.defaults().data(frameKey)) {
        window->restoreGeometry(*saved);
        window->setFixedSize(fitted.size());
        // A frame saved on a taller screen keeps its title bar on this one.
        if (screen && window->y() < available.top() + titleBar)
            window->move(window->x(), available.top() + titleBar);
    }

    // Escape closes only when no control inside took it (see eventFilter); the two
    // commands are the window's whatever has the focus.
    auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window.get());
    connect(close, &QShortcut::activated, window.get(), &QWidget::close);
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window.get());
    connect(quit, &QShortcut::activated, this, [this] {
        if (m_quit) m_quit();
    });

    window->installEventFilter(this);
    return window;
}

QRect SettingsWindowController::fittedContent(const QRect& available, int leastHeight) {
    const int room = available.height() - titleBar;
    const int height = std::max(std::min(contentHeight, room), leastHeight);
    QRect content(0, 0, contentWidth, height);
    content.moveCenter(available.center());
    if (height > room - titleBar) content.moveTop(available.top() + titleBar);
    return content;
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event) {
    // A key reaches the window itself only when the control with the focus left it alone.
    if (m_window && watched == m_window.get() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && !(key->modifiers() & ~Qt::KeypadModifier)) {
            m_window->close();
            return true;
        }
    }
    if (m_window && watched == m_window.get() && event->type() == QEvent::Close) {
        m_settings.defaults().set(m_window->saveGeometry(), frameKey);
        release();
    }
    return QObject::eventFilter(watched, event);
}

// The window is still on screen while it is told to close: decide one turn later, and
// keep it when it was shown again in between.
void SettingsWindowController::release() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_window || m_window->isVisible()) return;
            m_window->removeEventFilter(this);
            m_window.reset();
        },
        Qt::QueuedConnection);
}

} // namespace velmora

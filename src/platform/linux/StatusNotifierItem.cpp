/*
 * Puts a tray icon on D-Bus and finds out whether the desktop has a host to show it. The item
 * serves two objects, the icon and its menu, and calls to both come in through handleMessage,
 * which checks them against a table before a handler reads them. Menu entries get their numbers as
 * a layout is built; later calls find the action by its number, and a changed menu is announced
 * with a new revision. Clicks and pop-ups are queued, so the reply leaves first. A separate class
 * asks the watcher about hosts, one question at a time.
 */
#include "platform/linux/StatusNotifierItem.h"

#include <QAction>
#include <QActionEvent>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QtEndian>

#include <atomic>

namespace velmora::sni {

// One picture of the icon: width, height, and ARGB32 pixels in network byte order.
struct Pixmap {
    int width = 0;
    int height = 0;
    QByteArray pixels;
};

struct ToolTip {
    QString iconName;
    QList<Pixmap> pixmaps;
    QString title;
    QString text;
};

// A menu entry with the entries below it, each wrapped in a variant: (ia{sv}av).
struct MenuNode {
    int id = 0;
    QVariantMap properties;
    QList<MenuNode> children;
};

struct MenuItemProperties {
    int id = 0;
    QVariantMap properties;
};

// Fields are written in the order that makes (iiay); another order would change the type a host
// sees, and the reader below has to follow the same one.
QDBusArgument& operator<<(QDBusArgument& arg, const Pixmap& p) {
    arg.beginStructure();
    arg << p.width << p.height << p.pixels;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, Pixmap& p) {
    arg.beginStructure();
    arg >> p.width >> p.height >> p.pixels;
    arg.endStructure();
    return arg;
}
QDBusArgument& operator<<(QDBusArgument& arg, const ToolTip& t) {
    arg.beginStructure();
    arg << t.iconName << t.pixmaps << t.title << t.text;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, ToolTip& t) {
    arg.beginStructure();
    arg >> t.iconName >> t.pixmaps >> t.title >> t.text;
    arg.endStructure();
    return arg;
}
QDBusArgument& operator<<(QDBusArgument& arg, const MenuNode& node) {
    arg.beginStructure();
    arg << node.id << node.properties;
    // A D-Bus signature cannot contain itself, so children go out as an array of variants, each
    // holding a whole (ia{sv}av) again.
    arg.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const MenuNode& child : node.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuNode& node) {
    arg.beginStructure();
    arg >> node.id >> node.properties;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        node.children << qdbus_cast<MenuNode>(child.variant());
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}
QDBusArgument& operator<<(QDBusArgument& arg, const MenuItemProperties& item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuItemProperties& item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}

} // namespace velmora::sni

// Stands outside the namespaces because the macro specialises a template of Qt's; it lets a
// QVariant hold these types.
Q_DECLARE_METATYPE(velmora::sni::Pixmap)
Q_DECLARE_METATYPE(velmora::sni::ToolTip)
Q_DECLARE_METATYPE(velmora::sni::MenuNode)
Q_DECLARE_METATYPE(velmora::sni::MenuItemProperties)

namespace velmora {

namespace {

constexpr const char* sniWatcherService = "org.kde.StatusNotifierWatcher";
constexpr const char* sniWatcherPath = "/StatusNotifierWatcher";
constexpr const char* sniHostRegisteredProperty = "IsStatusNotifierHostRegistered";
// How long start-up waits for the running watcher to say whether it has a host, before it
// asks again without waiting: the icon goes to the right tray at once, with no detour
// through the X tray.
constexpr int sniFirstAnswerMs = 500;
constexpr const char* sniMenuInterface = "com.canonical.dbusmenu";
constexpr const char* sniPropertiesInterface = "org.freedesktop.DBus.Properties";

// Must run before a value of these types is put on the bus, which is why the item's constructor
// calls it first. The static local makes later items skip the work. Lists are registered
// separately from their elements, since replies and properties carry them as values of their own.
void registerSniTypes() {
    static const bool once = [] {
        qDBusRegisterMetaType<sni::Pixmap>();
        qDBusRegisterMetaType<QList<sni::Pixmap>>();
        qDBusRegisterMetaType<sni::ToolTip>();
        qDBusRegisterMetaType<sni::MenuNode>();
        qDBusRegisterMetaType<sni::MenuItemProperties>();
        qDBusRegisterMetaType<QList<sni::MenuItemProperties>>();
        qDBusRegisterMetaType<QList<QStringList>>();
        return true;
    }();
    (void)once;
}

// Each picture of the icon as it is, once: hosts pick the one that fits their panel, and
// the icon holds a picture drawn for each slot at 1x and 2x (a panel at 2x draws the
// larger one sharp).
QList<sni::Pixmap> sniPixmapsOf(const QIcon& icon) {
    QList<sni::Pixmap> out;
    QList<QSize> made;
    for (const QSize& size : icon.availableSizes()) {
        const QImage image =
            icon.pixmap(size, 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        // The icon may hand back a smaller picture than asked for, so duplicates are judged by the
        // size that came out, not by the one requested.
        if (image.isNull() || made.contains(image.size())) continue;
        made << image.size();
        sni::Pixmap p{image.width(), image.height(), {}};
        // Four bytes a pixel: a 22x22 picture needs 1936. The widening comes before the
        // multiplication, so the product is not limited to the range of int.
        p.pixels.resize(qsizetype(image.width()) * image.height() * 4);
        // Network order puts alpha first: the pixel 0x80FF0000 becomes the bytes 80 FF 00 00
        // whatever the machine's own byte order.
        auto* out32 = reinterpret_cast<quint32*>(p.pixels.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *out32++ = qToBigEndian(line[x]);
        }
        out << p;
    }
    return out;
}

// Qt marks a mnemonic with '&' ("&&" for an ampersand), the menu protocol with '_'.
QString sniMenuLabel(const QString& text) {
    // "&Open" becomes "_Open", "Save && Quit" becomes "Save & Quit", and "my_file" becomes
    // "my__file", since a single underscore would mark a mnemonic.
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'_') {
            out += QStringLiteral("__");
        } else if (c == u'&') {
            // The length is checked before looking ahead, so a lone '&' at the end does not read
            // past the text; it turns into '_'.
            if (i + 1 < text.size() && text.at(i + 1) == u'&') {
                out += u'&';
                // The second '&' of the pair is used up here, or the next round would take it for
                // a mnemonic.
                ++i;
            } else {
                out += u'_';
            }
        } else {
            out += c;
        }
    }
    return out;
}

// A key sequence as the menu protocol writes it: one list per key press, its modifiers
// ("Control", "Alt", "Shift", "Super") and then the key, as Qt's own menus put it.
QList<QStringList> sniShortcut(const QKeySequence& sequence) {
    // Ctrl+Shift+Q gives one list: Control, Shift, Q. The two-step Ctrl+K, Ctrl+C gives two lists,
    // and an empty sequence gives none.
    QList<QStringList> out;
    for (int i = 0; i < sequence.count(); ++i) {
        const QKeyCombination press = sequence[i];
        const Qt::KeyboardModifiers modifiers = press.keyboardModifiers();
        QStringList tokens;
        if (modifiers & Qt::MetaModifier) tokens << QStringLiteral("Super");
        if (modifiers & Qt::ControlModifier) tokens << QStringLiteral("Control");
        if (modifiers & Qt::AltModifier) tokens << QStringLiteral("Alt");
        if (modifiers & Qt::ShiftModifier) tokens << QStringLiteral("Shift");
        const QString key = QKeySequence(press.key()).toString(QKeySequence::PortableText);
        tokens << (key == QLatin1String("+")   ? QStringLiteral("plus")
                   : key == QLatin1String("-") ? QStringLiteral("minus")
                                               : key);
        out << tokens;
    }
    return out;
}

// Property types here must match the values itemProperties() returns, and method arguments must
// match the signatures in sniMethods: this text tells a caller what to send, while the table
// decides what is accepted.
const char* const sniItemIntrospection = R"xml(<interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
</interface>
)xml";

// The same holds for the menu: in arguments agree with sniMethods, and out arguments with what
// each branch of handleMenu replies, such as u and (ia{sv}av) from GetLayout.
const char* const sniMenuIntrospection = R"xml(<interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout"><arg type="i" name="parentId" direction="in"/><arg type="i" name="recursionDepth" direction="in"/><arg type="as" name="propertyNames" direction="in"/><arg type="u" name="revision" direction="out"/><arg type="(ia{sv}av)" name="layout" direction="out"/></method>
  <method name="GetGroupProperties"><arg type="ai" name="ids" direction="in"/><arg type="as" name="propertyNames" direction="in"/><arg type="a(ia{sv})" name="properties" direction="out"/></method>
  <method name="GetProperty"><arg type="i" name="id" direction="in"/><arg type="s" name="name" direction="in"/><arg type="v" name="value" direction="out"/></method>
  <method name="Event"><arg type="i" name="id" direction="in"/><arg type="s" name="eventId" direction="in"/><arg type="v" name="data" direction="in"/><arg type="u" name="timestamp" direction="in"/></method>
  <method name="EventGroup"><arg type="a(isvu)" name="events" direction="in"/><arg type="ai" name="idErrors" direction="out"/></method>
  <method name="AboutToShow"><arg type="i" name="id" direction="in"/><arg type="b" name="needUpdate" direction="out"/></method>
  <method name="AboutToShowGroup"><arg type="ai" name="ids" direction="in"/><arg type="ai" name="updatesNeeded" direction="out"/><arg type="ai" name="idErrors" direction="out"/></method>
  <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})" name="updatedProps"/><arg type="a(ias)" name="removedProps"/></signal>
  <signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
  <signal name="ItemActivationRequested"><arg type="i" name="id"/><arg type="u" name="timestamp"/></signal>
</interface>
)xml";

// What each method takes. A call with other arguments is refused before anything of it
// is read: Qt's readers abort or crash on a shape other than the one they expect.
struct SniMethod {
    const char* path; // nullptr: either object
    const char* interface;
    const char* member;
    const char* signature;
};

// A new method needs an entry here, a branch in its handler and a line in the introspection text.
// Without the entry, handleMessage turns the call away before the handler sees it. The first
// matching entry wins, so two methods of one object must not share a name, or a call that leaves
// out the interface reaches just the first.
constexpr SniMethod sniMethods[] = {
    {nullptr, sniPropertiesInterface, "Get", "ss"},
    {nullptr, sniPropertiesInterface, "GetAll", "s"},
    {nullptr, sniPropertiesInterface, "Set", "ssv"},
    {StatusNotifierItem::itemPath, "org.kde.StatusNotifierItem", "ContextMenu", "ii"},
    {StatusNotifierItem::itemPath, "org.kde.StatusNotifierItem", "Activate", "ii"},
    {StatusNotifierItem::itemPath, "org.kde.StatusNotifierItem", "SecondaryActivate", "ii"},
    {StatusNotifierItem::itemPath, "org.kde.StatusNotifierItem", "Scroll", "is"},
    {StatusNotifierItem::menuPath, sniMenuInterface, "GetLayout", "iias"},
    {StatusNotifierItem::menuPath, sniMenuInterface, "GetGroupProperties", "aias"},
    {StatusNotifierItem::menuPath, sniMenuInterface, "GetProperty", "is"},
    {StatusNotifierItem::menuPath, sniMenuInterface, "Event", "isvu"},
    {StatusNotifierItem::menuPath, sniMenuInterface, "EventGroup", "a(isvu)"},
    {StatusNotifierItem::menuPath, sniMenuInterface, "AboutToShow", "i"},
    {StatusNotifierItem::menuPath, sniMenuInterface, "AboutToShowGroup", "ai"},
};

// The method a call names (an interface left out matches any), or none.
const SniMethod* sniMethodOf(const QDBusMessage& message) {
    for (const SniMethod& method : sniMethods) {
        if (method.path && message.path() != QLatin1String(method.path)) continue;
        if (message.member() != QLatin1String(method.member)) continue;
        if (!message.interface().isEmpty() &&
            message.interface() != QLatin1String(method.interface))
            continue;
        return &method;
    }
    return nullptr;
}

// An array can arrive already turned into a list or still undecoded in a QDBusArgument, so both
// forms are read.
QStringList sniStrings(const QVariant& value) {
    return value.canConvert<QDBusArgument>() ? qdbus_cast<QStringList>(value)
                                             : value.toStringList();
}

QList<int> sniInts(const QVariant& value) {
    return value.canConvert<QDBusArgument>() ? qdbus_cast<QList<int>>(value)
                                             : value.value<QList<int>>();
}

// The items of this process, for isShownBy. Main thread.
QList<StatusNotifierItem*>& liveItems() {
    static QList<StatusNotifierItem*> items;
    return items;
}

} // namespace

// The menu is kept by reference and must outlive the item, because menuOf(0) hands out its address
// for calls on the root.
StatusNotifierItem::StatusNotifierItem(const QDBusConnection& bus, const QIcon& icon,
                                       const QString& title, QMenu& menu)
    : m_bus(bus)
    , m_title(title)
    , m_menu(menu)
    , m_watcher(QString::fromLatin1(sniWatcherService), bus,
                QDBusServiceWatcher::WatchForRegistration) {
    registerSniTypes();
    liveItems().append(this);
    m_readerWatcher.setConnection(bus);
    m_readerWatcher.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&m_readerWatcher, &QDBusServiceWatcher::serviceUnregistered, this,
                     [this](const QString& peer) {
                         m_readers.remove(peer);
                         m_readerWatcher.removeWatchedService(peer);
                     });
    // Gives each item of the process its own bus name: in process 4242 the first is
    // org.kde.StatusNotifierItem-4242-1 and the second ends in -2.
    static std::atomic<int> count{0};
    m_service = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                    .arg(QCoreApplication::applicationPid())
                    .arg(++count);
    // The pictures are drawn once here and the same set answers later requests; the icon itself is
    // not kept.
    m_pixmaps = QVariant::fromValue(sniPixmapsOf(icon));
    watchMenu(&m_menu);
    // Objects first, then the name, then the registration: a host told of the item may read it at
    // once and must find both paths answering.
    m_bus.registerVirtualObject(QString::fromLatin1(itemPath), this);
    m_bus.registerVirtualObject(QString::fromLatin1(menuPath), this);
    m_bus.registerService(m_service);
    // A watcher that starts (or restarts) later forgets the items it had: tell it again.
    QObject::connect(&m_watcher, &QDBusServiceWatcher::serviceRegistered, this,
                     [this] { registerWithWatcher(); });
    registerWithWatcher();
}

StatusNotifierItem::~StatusNotifierItem() {
    // Out of the list first, so isShownBy cannot reach an item that is being taken apart.
    liveItems().removeOne(this);
    m_bus.unregisterService(m_service);
    m_bus.unregisterObject(QString::fromLatin1(itemPath));
    m_bus.unregisterObject(QString::fromLatin1(menuPath));
}

// Sent without waiting and without looking at the result: if no watcher is running, the
// constructor's serviceRegistered connection sends it again when one appears.
void StatusNotifierItem::registerWithWatcher() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(sniWatcherService), QString::fromLatin1(sniWatcherPath),
        QString::fromLatin1(sniWatcherService), QStringLiteral("RegisterStatusNotifierItem"));
    call << m_service;
    m_bus.send(call);
}

QString StatusNotifierItem::introspect(const QString& path) const {
    return QString::fromLatin1(path == QLatin1String(itemPath) ? sniItemIntrospection
                                                               : sniMenuIntrospection);
}

bool StatusNotifierItem::isShownBy(std::uint32_t process) {
    // Zero is what noteReader stores for a peer whose process is not known yet, so it must not
    // match.
    if (process == 0) return false;
    for (const StatusNotifierItem* item : liveItems())
        for (std::uint32_t reader : item->m_readers)
            if (reader == process) return true;
    return false;
}

// Remembers each peer that calls this item, so isShownBy can tell whether a given process has read
// it. A peer is put in with process 0 at its first call and asked about once; the real number
// replaces the 0 when the bus answers. If the answer is an error, the 0 stays and the peer matches
// no process.
void StatusNotifierItem::noteReader(const QString& peer) {
    if (peer.isEmpty() || m_readers.contains(peer)) return;
    m_readers.insert(peer, 0);
    m_readerWatcher.addWatchedService(peer);
    // Asked without waiting; a peer gone by the answer is not put back.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
    ask << peer;
    auto* answer = new QDBusPendingCallWatcher(m_bus.asyncCall(ask), this);
    QObject::connect(answer, &QDBusPendingCallWatcher::finished, this,
                     [this, peer](QDBusPendingCallWatcher* call) {
                         call->deleteLater();
                         const QDBusPendingReply<uint> reply = *call;
                         const auto known = m_readers.find(peer);
                         if (known != m_readers.end() && reply.isValid())
                             known.value() = reply.value();
                     });
}

// True means that a reply has been sent, false that Qt should answer with its own error. A known
// call passes through in a fixed order: look up, note the caller, compare the signature, then hand
// on. The handlers rely on that comparison when they pick the arguments apart.
bool StatusNotifierItem::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
    const SniMethod* method = sniMethodOf(message);
    if (!method) return false; // Qt answers that there is no such method
    QMetaObject::invokeMethod(this, [this, peer = message.service()] { noteReader(peer); });
    if (message.signature() != QLatin1String(method->signature)) {
        m_bus.send(message.createErrorReply(
            QDBusError::InvalidArgs,
            QStringLiteral("%1 takes (%2), not (%3)")
                .arg(message.member(), QLatin1String(method->signature), message.signature())));
        return true;
    }
    if (qstrcmp(method->interface, sniPropertiesInterface) == 0) return handleProperties(message);
    if (message.path() == QLatin1String(itemPath)) return handleItem(message);
    if (message.path() == QLatin1String(menuPath)) return handleMenu(message);
    return false;
}

// The whole set is built for each request, and handleProperties picks one value out for Get. The
// C++ types decide the D-Bus types, so WindowId has to stay an int and Menu an object path to
// agree with the introspection.
QVariantMap StatusNotifierItem::itemProperties() const {
    sni::ToolTip tip{{}, {}, m_title, {}};
    return {{QStringLiteral("Category"), QStringLiteral("ApplicationStatus")},
            {QStringLiteral("Id"), m_title.toLower()},
            {QStringLiteral("Title"), m_title},
            {QStringLiteral("Status"), QStringLiteral("Active")},
            {QStringLiteral("WindowId"), 0},
            {QStringLiteral("IconName"), QString()},
            {QStringLiteral("IconPixmap"), m_pixmaps},
            {QStringLiteral("OverlayIconName"), QString()},
            {QStringLiteral("AttentionIconName"), QString()},
            {QStringLiteral("ToolTip"), QVariant::fromValue(tip)},
            // The icon stands for its menu: a click opens it.
            {QStringLiteral("ItemIsMenu"), true},
            {QStringLiteral("Menu"),
             QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(menuPath)))}};
}

bool StatusNotifierItem::handleProperties(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (args.isEmpty()) return false;
    QVariantMap all;
    if (message.path() == QLatin1String(itemPath)) {
        all = itemProperties();
    } else {
        // Unsigned, as the introspection gives Version as u; a plain 3 would go out as i.
        all = {{QStringLiteral("Version"), 3u},
               {QStringLiteral("TextDirection"), QStringLiteral("ltr")},
               {QStringLiteral("Status"), QStringLiteral("normal")},
               {QStringLiteral("IconThemePath"), QStringList()}};
    }
    if (message.member() == QLatin1String("GetAll")) {
        m_bus.send(message.createReply(QVariant::fromValue(all)));
        return true;
    }
    if (message.member() == QLatin1String("Get") && args.size() == 2) {
        const QString name = args.at(1).toString();
        if (!all.contains(name)) {
            m_bus.send(message.createErrorReply(QDBusError::UnknownProperty,
                                                QStringLiteral("No property ") + name));
            return true;
        }
        // Get returns a variant, so the value is wrapped; in GetAll the map already writes each
        // value as one.
        m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(all.value(name)))));
        return true;
    }
    m_bus.send(message.createErrorReply(QDBusError::PropertyReadOnly,
                                        QStringLiteral("The properties are read-only")));
    return true;
}

// Activate and ContextMenu both open the menu. SecondaryActivate and Scroll do nothing but are
// still answered, so the caller gets an empty reply and not an error.
bool StatusNotifierItem::handleItem(const QDBusMessage& message) {
    const QString member = message.member();
    if (member == QLatin1String("Activate") || member == QLatin1String("ContextMenu")) {
        popUpMenu(message);
    } else if (member != QLatin1String("SecondaryActivate") && member != QLatin1String("Scroll")) {
        return false;
    }
    m_bus.send(message.createReply());
    return true;
}

void StatusNotifierItem::popUpMenu(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (args.size() != 2) return;
    const QPoint at(args.at(0).toInt(), args.at(1).toInt());
    // Queued, so handleItem sends its reply before the menu opens. The pointer is guarded because
    // the menu may be gone by the time the event loop gets here.
    QMetaObject::invokeMethod(
        this,
        [menu = QPointer<QMenu>(&m_menu), at] {
            if (menu) menu->popup(at);
        },
        Qt::QueuedConnection);
}

// Each branch replies and returns true. Ids are those idOf gave out while a layout was built, with
// 0 for the root menu; an id whose action has been deleted reads as null from m_actions and counts
// as unknown.
bool StatusNotifierItem::handleMenu(const QDBusMessage& message) {
    const QString member = message.member();
    const QList<QVariant> args = message.arguments();
    if (member == QLatin1String("GetLayout") && args.size() == 3) {
        const int id = args.at(0).toInt();
        QMenu* menu = menuOf(id);
        // A plain entry has no menu yet is a valid parent: its layout is just itself, without
        // children. Refused is an id with neither a menu nor an action.
        if (!menu && id != 0 && !m_actions.value(id)) {
            m_bus.send(message.createErrorReply(QDBusError::InvalidArgs,
                                                QStringLiteral("No menu entry %1").arg(id)));
            return true;
        }
        const QVariant node = layout(menu, id, args.at(1).toInt(), sniStrings(args.at(2)));
        m_bus.send(message.createReply({m_revision, node}));
        return true;
    }
    if (member == QLatin1String("GetGroupProperties") && args.size() == 2) {
        QList<sni::MenuItemProperties> out;
        const QStringList names = sniStrings(args.at(1));
        for (int id : sniInts(args.at(0)))
            if (QAction* action = m_actions.value(id))
                out << sni::MenuItemProperties{id, actionProperties(action, names)};
        m_bus.send(message.createReply(QVariant::fromValue(out)));
        return true;
    }
    if (member == QLatin1String("GetProperty") && args.size() == 2) {
        QAction* action = m_actions.value(args.at(0).toInt());
        const QVariantMap properties =
            action ? actionProperties(action, {args.at(1).toString()}) : QVariantMap();
        // One name was asked for, so the map holds one entry or none. None covers an unknown id as
        // well as a property the entry lacks, such as toggle-state on an entry that cannot be
        // checked.
        if (properties.isEmpty()) {
            m_bus.send(message.createErrorReply(QDBusError::InvalidArgs,
                                                QStringLiteral("No such property")));
        } else {
            m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(properties.first()))));
        }
        return true;
    }
    if (member == QLatin1String("Event") && args.size() == 4) {
        if (args.at(1).toString() == QLatin1String("clicked"))
            clickLater(m_actions.value(args.at(0).toInt()));
        else if (args.at(1).toString() == QLatin1String("opened"))
            shownLater(args.at(0).toInt());
        m_bus.send(message.createReply());
        return true;
    }
    if (member == QLatin1String("EventGroup") && args.size() == 1) {
        QList<int> unknown;
        const QDBusArgument events = args.at(0).value<QDBusArgument>();
        events.beginArray();
        while (!events.atEnd()) {
            int id = 0;
            QString eventId;
            QDBusVariant data;
            uint timestamp = 0;
            // All four fields are read even though two go unused, since the structure must be
            // consumed whole before the next one begins.
            events.beginStructure();
            events >> id >> eventId >> data >> timestamp;
            events.endStructure();
            QPointer<QAction> action = m_actions.value(id);
            if (!action) {
                unknown << id;
            } else if (eventId == QLatin1String("clicked")) {
                clickLater(action);
            } else if (eventId == QLatin1String("opened")) {
                shownLater(id);
            }
        }
        events.endArray();
        m_bus.send(message.createReply(QVariant::fromValue(unknown)));
        return true;
    }
    if (member == QLatin1String("AboutToShow") && args.size() == 1) {
        shownLater(args.at(0).toInt());
        // False says that no update is needed before showing. The app's aboutToShow handlers have
        // not run yet at this point; what they change in the menu is announced by LayoutUpdated.
        m_bus.send(message.createReply(false));
        return true;
    }
    if (member == QLatin1String("AboutToShowGroup") && args.size() == 1) {
        for (int id : sniInts(args.at(0)))
            shownLater(id);
        m_bus.send(message.createReply(
            {QVariant::fromValue(QList<int>()), QVariant::fromValue(QList<int>())}));
        return true;
    }
    return false;
}

// After the reply: the action may rebuild the menu.
void StatusNotifierItem::clickLater(QPointer<QAction> action) {
    QMetaObject::invokeMethod(
        this,
        [action] {
            // Checked when it runs, not when the call came: the action may have been deleted or
            // disabled in between.
            if (action && action->isEnabled()) action->trigger();
        },
        Qt::QueuedConnection);
}

// A host shows the menu (or a submenu): the menu says so to the app, as it does when it
// shows itself.
void StatusNotifierItem::shownLater(int id) {
    QMetaObject::invokeMethod(
        this,
        [menu = QPointer<QMenu>(menuOf(id))] {
            if (menu) Q_EMIT menu->aboutToShow();
        },
        Qt::QueuedConnection);
}

// Builds the tree below one node by recursion. A depth of 1 gives the entry and its direct
// children, which are visited with depth 0 and so stay without children; 0 gives the entry alone;
// -1 is passed down unchanged and does not run out. The menu is null for an entry without a
// submenu. The root has no action, so children-display is all it can carry.
QVariant StatusNotifierItem::layout(QMenu* menu, int id, int depth, const QStringList& names) {
    sni::MenuNode node;
    node.id = id;
    if (QAction* action = m_actions.value(id))
        node.properties = actionProperties(action, names);
    else if (names.isEmpty() || names.contains(QLatin1String("children-display")))
        node.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    if (menu && depth != 0) {
        // Any depth below zero is the whole tree.
        const int below = depth < 0 ? -1 : depth - 1;
        for (QAction* child : menu->actions()) {
            const int childId = idOf(child);
            node.children << layout(child->menu(), childId, below, names).value<sni::MenuNode>();
        }
    }
    return QVariant::fromValue(node);
}

// Builds the full set and then narrows it to the names given; an empty list asks for all, and
// names the entry does not have are passed over. As a side effect, a submenu found here gets
// watched, so changes in it are reported once a host has been told of it.
QVariantMap StatusNotifierItem::actionProperties(QAction* action, const QStringList& names) {
    QVariantMap all;
    if (action->isSeparator()) {
        all.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
        all.insert(QStringLiteral("label"), sniMenuLabel(action->text()));
        if (action->isCheckable()) {
            all.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
            all.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
        }
        if (!action->shortcut().isEmpty())
            all.insert(QStringLiteral("shortcut"),
                       QVariant::fromValue(sniShortcut(action->shortcut())));
        if (action->menu()) {
            watchMenu(action->menu());
            all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        }
    }
    all.insert(QStringLiteral("enabled"), action->isEnabled());
    all.insert(QStringLiteral("visible"), action->isVisible());
    if (names.isEmpty()) return all;
    QVariantMap wanted;
    for (const QString& name : names)
        if (all.contains(name)) wanted.insert(name, all.value(name));
    return wanted;
}

int StatusNotifierItem::idOf(QAction* action) {
    auto it = m_ids.find(action);
    // An address can be reused by a new action after the old one was deleted. The stored id then
    // leads to an empty pointer, not to this action, so a new id is given out and a host's old
    // number does not trigger the new entry.
    if (it != m_ids.end() && m_actions.value(*it) == action) return *it;
    const int id = m_nextId++;
    m_ids.insert(action, id);
    m_actions.insert(id, action);
    return id;
}

QMenu* StatusNotifierItem::menuOf(int id) const {
    if (id == 0) return &m_menu;
    QAction* action = m_actions.value(id);
    return action ? action->menu() : nullptr;
}

void StatusNotifierItem::watchMenu(QMenu* menu) {
    menu->removeEventFilter(this);
    menu->installEventFilter(this);
}

bool StatusNotifierItem::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionRemoved:
    case QEvent::ActionChanged:
        // The id is dropped at once, as the action may be on its way to being destroyed; a late
        // click on it then finds nothing. An action put back into a menu gets a new id.
        if (event->type() == QEvent::ActionRemoved) {
            auto* action = static_cast<QActionEvent*>(event)->action();
            m_actions.remove(m_ids.take(action));
        }
        layoutChanged();
        break;
    default:
        break;
    }
    return QDBusVirtualObject::eventFilter(watched, event);
}

// A rebuilt menu changes many entries at once: hosts hear of it once, after the change.
void StatusNotifierItem::layoutChanged() {
    // Taking out five entries and adding six sends eleven events, but the first sets the flag and
    // the rest return here.
    if (m_layoutChangePending) return;
    m_layoutChangePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared at the start, so a change made from here on is announced by another signal.
            m_layoutChangePending = false;
            // Entries of submenus that went with their menu (deleted, not removed).
            m_actions.removeIf([](const auto& entry) { return entry.value().isNull(); });
            // Runs after m_actions has been cleaned, since an id is kept here just while it is
            // listed there.
            m_ids.removeIf(
                [this](const auto& entry) { return !m_actions.contains(entry.value()); });
            ++m_revision;
            QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(menuPath),
                                                             QString::fromLatin1(sniMenuInterface),
                                                             QStringLiteral("LayoutUpdated"));
            // The parent 0 says that the menu may have changed anywhere below the root, so a host
            // fetches the tree from there.
            signal << m_revision << 0;
            m_bus.send(signal);
        },
        Qt::QueuedConnection);
}

namespace {

QDBusMessage askWatcherForHost() {
    QDBusMessage get = QDBusMessage::createMethodCall(
        QString::fromLatin1(sniWatcherService), QString::fromLatin1(sniWatcherPath),
        QString::fromLatin1(sniPropertiesInterface), QStringLiteral("Get"));
    get << QString::fromLatin1(sniWatcherService) << QString::fromLatin1(sniHostRegisteredProperty);
    return get;
}

// True where the answer says, as a boolean, that a host is registered; an error (no
// watcher, no such property) or any other answer says there is none.
bool answerSaysHost(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage) return false;
    const QVariant value = reply.arguments().value(0).value<QDBusVariant>().variant();
    // The type is compared because toBool would also turn other values, such as the number 1, into
    // true.
    return value.metaType() == QMetaType::fromType<bool>() && value.toBool();
}

} // namespace

// Signals are connected before the first question, so a host that registers in between is not
// missed. The first answer is stored directly and not through set(), so m_changed is not called
// during construction.
StatusNotifierHosts::StatusNotifierHosts(const QDBusConnection& bus, std::function<void()> changed,
                                         Scheduler& scheduler)
    : m_bus(bus)
    , m_watcher(QString::fromLatin1(sniWatcherService), bus,
                QDBusServiceWatcher::WatchForOwnerChange)
    , m_changed(std::move(changed))
    , m_scheduler(scheduler) {
    if (!m_bus.isConnected()) return;
    const QString service = QString::fromLatin1(sniWatcherService);
    const QString path = QString::fromLatin1(sniWatcherPath);
    // Qt delivers these only from the name's current owner.
    m_bus.connect(service, path, service, QStringLiteral("StatusNotifierHostRegistered"), this,
                  SLOT(hostsChanged()));
    m_bus.connect(service, path, service, QStringLiteral("StatusNotifierHostUnregistered"), this,
                  SLOT(hostsChanged()));
    connect(&m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                // A new watcher has no host until it says so; one that went has none. An
                // answer on its way came from the one before.
                set(false);
                // With a question out, even a watcher that has gone leads to hostsChanged: this
                // sets m_askAgain, and the old watcher's answer is then not taken. With no owner
                // and no question there is nothing to ask.
                if (!owner.isEmpty() || m_question) hostsChanged();
            });
    // Blocks for at most sniFirstAnswerMs. An error other than a missed deadline, such as no
    // watcher running, counts as an answer of no host.
    const QDBusMessage first = m_bus.call(askWatcherForHost(), QDBus::Block, sniFirstAnswerMs);
    if (first.type() == QDBusMessage::ErrorMessage &&
        first.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply"))
        ask(); // a busy watcher: its answer comes later
    else
        m_hasHost = answerSaysHost(first);
}

StatusNotifierHosts::~StatusNotifierHosts() = default;

// Which host registered or went does not matter: the watcher says whether any is left.
void StatusNotifierHosts::hostsChanged() {
    // Keeps one question out at a time: three changes during the wait lead to one further
    // question, not three.
    if (m_question)
        m_askAgain = true;
    else
        ask();
}

void StatusNotifierHosts::ask() {
    // Cleared as the question goes out, so that just the changes after it count against its
    // answer.
    m_askAgain = false;
    const int limitMs = int(answerLimit * 1000);
    m_question = std::make_unique<QDBusPendingCallWatcher>(
        m_bus.asyncCall(askWatcherForHost(), limitMs));
    connect(m_question.get(), &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) { answered(answerSaysHost(call->reply())); });
    // The same limit is set on the bus call and on the scheduler. Whichever ends first reaches
    // answered(), which shuts the other out.
    m_questionLimit = m_scheduler.after(seconds(answerLimit), [this] { answered(std::nullopt); });
}

// `hasHost` is the watcher's answer, or nothing when it gave none in time (it then has no
// host). An answer given before a later change is not taken: the watcher is asked again.
void StatusNotifierHosts::answered(std::optional<bool> hasHost) {
    // Called from the question's own signal: it goes once that has returned, and an answer
    // that comes after its limit reaches no one.
    if (QDBusPendingCallWatcher* question = m_question.release()) {
        question->disconnect(this);
        question->deleteLater();
    }
    // Keeps the timer of a question already answered from ending the next one.
    m_questionLimit.cancel();
    if (m_askAgain) {
        // With no answer in time, the watcher counts as having no host until it replies; an
        // outdated answer leaves the state as it was.
        if (!hasHost) set(false);
        ask();
        return;
    }
    set(hasHost.value_or(false));
}

void StatusNotifierHosts::set(bool hasHost) {
    // Repeated answers are dropped here, so m_changed hears of real changes alone. The new value
    // is stored before the call, so a callback that reads it sees the new state.
    if (m_hasHost == hasHost) return;
    m_hasHost = hasHost;
    if (m_changed) m_changed();
}

} // namespace velmora

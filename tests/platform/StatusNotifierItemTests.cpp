// The app's status notifier item as the hosts on the bus see it: its menu read over
// dbusmenu, its pictures, and calls from any program on the bus, with arguments of any
// shape, which it must turn away without falling over.
#include "core/Log.h"
#include "core/PacedQtWarnings.h"
#include "notchkit/Brand.h"
#include "platform/linux/StatusNotifierItem.h"
#include "support/ManualScheduler.h"
#include "support/Mutations.h"
#include "support/PrivateBus.h"
#include "support/StatusNotifierHost.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QtEndian>

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <limits>
#include <mutex>
#include <memory>
#include <optional>

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr const char* menuInterface = "com.canonical.dbusmenu";
constexpr const char* itemInterface = "org.kde.StatusNotifierItem";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";

// One member that can be called, with the D-Bus signature of its arguments. Tests pick entries by
// index, such as 9 for Scroll and 14 for EventGroup, so a new entry in the middle of the table
// would shift them.
struct Method {
    const char* path;
    const char* interface;
    const char* member;
    const char* signature;
};

// Every method the item answers, with what it takes.
const Method methods[] = {
    {"/StatusNotifierItem", propertiesInterface, "Get", "ss"},
    {"/StatusNotifierItem", propertiesInterface, "GetAll", "s"},
    {"/StatusNotifierItem", propertiesInterface, "Set", "ssv"},
    {"/MenuBar", propertiesInterface, "Get", "ss"},
    {"/MenuBar", propertiesInterface, "GetAll", "s"},
    {"/MenuBar", propertiesInterface, "Set", "ssv"},
    {"/StatusNotifierItem", itemInterface, "ContextMenu", "ii"},
    {"/StatusNotifierItem", itemInterface, "Activate", "ii"},
    {"/StatusNotifierItem", itemInterface, "SecondaryActivate", "ii"},
    {"/StatusNotifierItem", itemInterface, "Scroll", "is"},
    {"/MenuBar", menuInterface, "GetLayout", "iias"},
    {"/MenuBar", menuInterface, "GetGroupProperties", "aias"},
    {"/MenuBar", menuInterface, "GetProperty", "is"},
    {"/MenuBar", menuInterface, "Event", "isvu"},
    {"/MenuBar", menuInterface, "EventGroup", "a(isvu)"},
    {"/MenuBar", menuInterface, "AboutToShow", "i"},
    {"/MenuBar", menuInterface, "AboutToShowGroup", "ai"},
};

// A raw libdbus connection to the test's bus: it sends calls of any signature, which Qt's
// own calls cannot make.
class RawCaller {
public:
    // Opens a connection of its own and registers it, which the bus requires before it passes any
    // other message. If either step fails, m_c stays null, and isConnected() tells the test.
    explicit RawCaller(const QString& address) {
        DBusError error;
        dbus_error_init(&error);
        m_c = dbus_connection_open_private(address.toUtf8().constData(), &error);
        if (m_c && !dbus_bus_register(m_c, &error)) {
            dbus_connection_close(m_c);
            dbus_connection_unref(m_c);
            m_c = nullptr;
        }
        dbus_error_free(&error);
        // Kept open for the life of the caller as the descriptor to send wherever a signature asks
        // for one.
        m_null.setFileName(QStringLiteral("/dev/null"));
        m_null.open(QIODevice::ReadOnly);
    }
    // A private connection must be closed by its owner before the last reference is dropped.
    ~RawCaller() {
        if (!m_c) return;
        dbus_connection_close(m_c);
        dbus_connection_unref(m_c);
    }
    // A copy would close and release the same connection a second time.
    RawCaller(const RawCaller&) = delete;
    RawCaller& operator=(const RawCaller&) = delete;

    bool isConnected() const { return m_c != nullptr; }

    // A call of `method` on `service` with arguments of `signature`, filled at random.
    DBusPendingCall* send(const QString& service, const Method& method, const char* signature,
                          QRandomGenerator& random, bool withInterface = true) {
        // D-Bus lets a call leave out its interface, and a null here does so; the receiver then
        // has only the path and member to go by.
        DBusMessage* call =
            dbus_message_new_method_call(service.toUtf8().constData(), method.path,
                                         withInterface ? method.interface : nullptr, method.member);
        DBusMessageIter args;
        dbus_message_iter_init_append(call, &args);
        // With no types in the signature there is nothing to fill, and the loop below would still
        // run once.
        if (*signature) {
            DBusSignatureIter type;
            dbus_signature_iter_init(&type, signature);
            do
                fill(&args, &type, random, 0);
            while (dbus_signature_iter_next(&type));
        }
        DBusPendingCall* pending = nullptr;
        // libdbus can report success and still leave the pending call null, as when the connection
        // cannot pass a file descriptor. Callers therefore check the pointer.
        if (!dbus_connection_send_with_reply(m_c, call, &pending, 10000)) pending = nullptr;
        // The connection holds its own reference to a queued message. The pending call belongs to
        // the caller until answers() releases it.
        dbus_message_unref(call);
        return pending;
    }

    // A call of `method` with one signature as its argument.
    DBusPendingCall* sendSignature(const QString& service, const Method& method,
                                   const char* value) {
        DBusMessage* call = dbus_message_new_method_call(service.toUtf8().constData(), method.path,
                                                         method.interface, method.member);
        // Takes the address of the string pointer, not the string, as libdbus does for every
        // string-like type.
        dbus_message_append_args(call, DBUS_TYPE_SIGNATURE, &value, DBUS_TYPE_INVALID);
        DBusPendingCall* pending = nullptr;
        if (!dbus_connection_send_with_reply(m_c, call, &pending, 10000)) pending = nullptr;
        dbus_message_unref(call);
        return pending;
    }

    // Waits for every call's answer, serving the test's own connections meanwhile; the
    // answers' error names in order ("" for a return, "no answer" when none came).
    QStringList answers(QList<DBusPendingCall*>& calls) {
        // Pushes out whatever is still queued, since no answer can come to a call that has not
        // left.
        dbus_connection_flush(m_c);
        waitUntil(
            [&] {
                // A zero timeout never blocks here. The item under test lives in this same
                // process, so the wait has to keep returning to Qt's event loop for the item to
                // answer.
                dbus_connection_read_write(m_c, 0);
                // One dispatch handles one message, so this repeats until the queue is empty;
                // dispatching is what marks the pending calls completed.
                while (dbus_connection_dispatch(m_c) == DBUS_DISPATCH_DATA_REMAINS) {
                }
                return std::all_of(calls.begin(), calls.end(), [](DBusPendingCall* call) {
                    return dbus_pending_call_get_completed(call);
                });
            },
            15000);
        QStringList out;
        for (DBusPendingCall* call : calls) {
            // A call that is still open is cancelled so that libdbus stops waiting for it, and it
            // then falls through to "no answer".
            if (!dbus_pending_call_get_completed(call)) dbus_pending_call_cancel(call);
            DBusMessage* reply = dbus_pending_call_get_completed(call)
                                     ? dbus_pending_call_steal_reply(call)
                                     : nullptr;
            if (!reply)
                out << QStringLiteral("no answer");
            else if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR)
                out << QString::fromUtf8(dbus_message_get_error_name(reply));
            else
                out << QString();
            // Stealing the reply passed its reference to this code, so both the reply and the
            // pending call are released here.
            if (reply) dbus_message_unref(reply);
            dbus_pending_call_unref(call);
        }
        // The pointers are dead after the loop. An empty list lets the caller go on with the same
        // one.
        calls.clear();
        return out;
    }

private:
    // One value of the type `type` points at.
    void fill(DBusMessageIter* out, DBusSignatureIter* type, QRandomGenerator& random, int depth) {
        // Walks the signature and the message side by side: a container opens in the message, its
        // inner types are filled by recursion, and it closes again. Depth counts the nesting and
        // ends the recursion in arrays and variants.
        const int code = dbus_signature_iter_get_current_type(type);
        switch (code) {
        case DBUS_TYPE_ARRAY: {
            DBusSignatureIter element;
            dbus_signature_iter_recurse(type, &element);
            // libdbus allocates this string, so it is given back with dbus_free as soon as the
            // container is open.
            char* elementSignature = dbus_signature_iter_get_signature(&element);
            DBusMessageIter array;
            dbus_message_iter_open_container(out, DBUS_TYPE_ARRAY, elementSignature, &array);
            dbus_free(elementSignature);
            // Zero to three elements, so that empty arrays occur too. From depth 7 on arrays stay
            // empty, which bounds how far nested ones can grow.
            const int count = depth > 6 ? 0 : int(random.bounded(4));
            for (int i = 0; i < count; ++i) {
                // All elements share one type, so each starts from a fresh copy of the iterator.
                DBusSignatureIter each = element;
                fill(&array, &each, random, depth + 1);
            }
            dbus_message_iter_close_container(out, &array);
            break;
        }
        case DBUS_TYPE_STRUCT:
        case DBUS_TYPE_DICT_ENTRY: {
            DBusSignatureIter field;
            dbus_signature_iter_recurse(type, &field);
            DBusMessageIter inner;
            // Structs and dict entries take no signature of their own here: libdbus wants null and
            // derives it from the fields that follow.
            dbus_message_iter_open_container(out, code, nullptr, &inner);
            do
                fill(&inner, &field, random, depth + 1);
            while (dbus_signature_iter_next(&field));
            dbus_message_iter_close_container(out, &inner);
            break;
        }
        // The outer signature says only "v", so the type inside is chosen here. The choices
        // include "v" and "a{sv}", which could nest without end; from depth 7 on the content is a
        // plain integer.
        case DBUS_TYPE_VARIANT: {
            static const char* const inside[] = {"i",    "s",     "u", "b",   "ai", "as",
                                                 "(ii)", "a{sv}", "v", "aas", "y",  "d"};
            const char* signature =
                depth > 6 ? "i" : inside[random.bounded(int(std::size(inside)))];
            DBusSignatureIter innerType;
            dbus_signature_iter_init(&innerType, signature);
            DBusMessageIter variant;
            dbus_message_iter_open_container(out, DBUS_TYPE_VARIANT, signature, &variant);
            fill(&variant, &innerType, random, depth + 1);
            dbus_message_iter_close_container(out, &variant);
            break;
        }
        default:
            appendBasic(out, code, random);
        }
    }

    // Draws one number and casts it to the width asked for, so the same entry yields different
    // edge values: 65535 is 255 as a byte and -1 as a signed 16-bit integer. Types that are not
    // basic append nothing.
    void appendBasic(DBusMessageIter* out, int code, QRandomGenerator& random) {
        // Numbers that readers trip on, and the ids of real menu entries.
        static const qint64 numbers[] = {0, 1,  2,   3,     4,         5,         6,        7,
                                         8, -1, 255, 65535, INT32_MAX, INT32_MIN, INT64_MAX};
        // libdbus accepts only valid UTF-8. Besides the plain text there are event names, menu
        // property names and names of the item's own interface, which get past a first comparison
        // in the reader.
        static const char* const strings[] = {
            "",          "clicked",       "hovered",
            "label",     "shortcut",      "children-display",
            "Velmora",   "é\xe2\x80\xa6", "org.kde.StatusNotifierItem",
            "IconPixmap"};
        const qint64 n = numbers[random.bounded(int(std::size(numbers)))];
        DBusBasicValue value{};
        switch (code) {
        case DBUS_TYPE_BYTE:
            value.byt = static_cast<unsigned char>(n);
            break;
        case DBUS_TYPE_BOOLEAN:
            // A D-Bus boolean must be exactly 0 or 1, so only the lowest bit is kept; -1 becomes
            // 1.
            value.bool_val = n & 1;
            break;
        case DBUS_TYPE_INT16:
            value.i16 = static_cast<dbus_int16_t>(n);
            break;
        case DBUS_TYPE_UINT16:
            value.u16 = static_cast<dbus_uint16_t>(n);
            break;
        case DBUS_TYPE_INT32:
            value.i32 = static_cast<dbus_int32_t>(n);
            break;
        case DBUS_TYPE_UINT32:
            value.u32 = static_cast<dbus_uint32_t>(n);
            break;
        case DBUS_TYPE_INT64:
            value.i64 = n;
            break;
        case DBUS_TYPE_UINT64:
            value.u64 = static_cast<dbus_uint64_t>(n);
            break;
        case DBUS_TYPE_DOUBLE:
            value.dbl = double(n) / 3;
            break;
        case DBUS_TYPE_STRING:
            value.str = const_cast<char*>(strings[random.bounded(int(std::size(strings)))]);
            break;
        case DBUS_TYPE_OBJECT_PATH:
            // Paths and signatures must be well formed for libdbus to accept them, so these are
            // fixed and not drawn from the strings.
            value.str = const_cast<char*>("/MenuBar");
            break;
        case DBUS_TYPE_SIGNATURE:
            value.str = const_cast<char*>("a(isvu)");
            break;
        case DBUS_TYPE_UNIX_FD:
            // libdbus duplicates the descriptor when it appends it, so m_null keeps its own and
            // can serve many calls.
            value.fd = m_null.handle();
            break;
        default:
            return;
        }
        // The union's address serves every type, since libdbus reads as many bytes from it as the
        // type code calls for.
        dbus_message_iter_append_basic(out, code, &value);
    }

    DBusConnection* m_c = nullptr;
    QFile m_null;
};

// The app's menu as the tray shows it.
void fillMenu(QMenu& menu) {
    menu.addAction(QStringLiteral("Toggle Notch"))
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    // Has no shortcut, so it must be missing from the shortcuts that a host reads.
    QAction* theater = menu.addAction(QStringLiteral("Theater Mode"));
    theater->setCheckable(true);
    // The third action, index 2, and the only one with a submenu. Tests reach it by that index or
    // by its having children.
    menu.addMenu(QStringLiteral("Timer"))->addAction(QStringLiteral("5 min"));
    menu.addAction(QStringLiteral("Settings…"))
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Quit Velmora"))
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
}

// The lines that reach the log, from whichever thread writes them.
class LogLines {
public:
    // The pointer is set before the handler goes in, because a message may arrive from another
    // thread at once. There is one pointer for all, so only one of these can be in use at a time.
    LogLines() {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogLines::handle);
    }
    ~LogLines() {
        // Taken down in the reverse order: the handler stops first, then the pointer it reads is
        // cleared.
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    // Counts lines that contain the text, not only those equal to it, so a summary quoting a
    // warning counts as well.
    int count(const QString& text) const {
        std::lock_guard lock(m_mutex);
        return int(m_lines.filter(text).size());
    }
    QStringList lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    // Qt takes a plain function as handler, so this is static and finds the object through
    // s_current. The lines are kept and not passed on to the previous handler.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        std::lock_guard lock(s_current->m_mutex);
        s_current->m_lines << message;
    }
    static inline LogLines* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

using MenuEntry = DbusMenuEntry;

class StatusNotifierItemTest : public testing::Test {
protected:
    // The menu is filled before the item is made from it. A failed assertion here keeps the test
    // body from running.
    void SetUp() override {
        ASSERT_TRUE(session.isRunning());
        fillMenu(menu);
        item.emplace(session.connect(), Brand::menuBarIcon(), QStringLiteral("Velmora"), menu);
    }

    // A call from a host, answered.
    QDBusMessage call(const char* path, const char* interface, const char* member,
                      const QList<QVariant>& args) {
        // Sends without blocking and runs the event loop until the answer is in. The item was made
        // on this same thread, so a blocking call could keep it from ever answering.
        QDBusMessage message = QDBusMessage::createMethodCall(
            item->serviceName(), QString::fromLatin1(path), QString::fromLatin1(interface),
            QString::fromLatin1(member));
        message.setArguments(args);
        QDBusPendingCall pending = host.asyncCall(message, 10000);
        waitUntil([&] { return pending.isFinished(); }, 10000);
        return pending.reply();
    }

    MenuEntry layout() {
        // Asks from the root, id 0, to any depth, with no list of wanted properties, which in
        // dbusmenu means all of them.
        const QDBusMessage reply =
            call("/MenuBar", menuInterface, "GetLayout", {0, -1, QStringList()});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
        // The reply holds the layout's revision first and the tree second.
        return MenuEntry::read(reply.arguments().value(1).value<QDBusArgument>());
    }

    // Members go in reverse order, so the item is destroyed before the menu it was given, and the
    // bus goes last.
    PrivateBus session;
    QDBusConnection host = session.connect();
    QMenu menu;
    std::optional<StatusNotifierItem> item;
};

} // namespace

// The calls that brought the app down: arrays of other shapes where the menu's event list
// and id list belong. Each is turned away, and the menu still answers.
TEST_F(StatusNotifierItemTest, TurnsAwayCallsWithArgumentsOfAnotherShape) {
    RawCaller caller(session.address());
    ASSERT_TRUE(caller.isConnected());
    // A fixed seed makes the arguments the same on each run.
    QRandomGenerator random(3);
    const Method eventGroup = methods[14];
    const Method groupProperties = methods[11];
    // The shapes are near misses: a struct without its array, the right types in the wrong order
    // ("asai"), one argument too many ("iiasx"), unsigned for signed ("uu") and one argument too
    // few ("s").
    const struct {
        Method method;
        const char* signature;
    } calls[] = {{eventGroup, "ai"},     {eventGroup, "a(ii)"},        {eventGroup, "(isvu)"},
                 {eventGroup, ""},       {groupProperties, "a{ui}as"}, {groupProperties, "asai"},
                 {methods[10], "iiasx"}, {methods[6], "uu"},           {methods[0], "s"}};
    for (const auto& each : calls) {
        QList<DBusPendingCall*> pending;
        for (int i = 0; i < 4; ++i) // empty and filled arrays
            if (DBusPendingCall* one =
                    caller.send(item->serviceName(), each.method, each.signature, random))
                pending << one;
        // A call that could not be sent is left out of the list, so this catches it before the
        // answers are judged.
        ASSERT_EQ(pending.size(), 4);
        for (const QString& answer : caller.answers(pending))
            EXPECT_EQ(answer, "org.freedesktop.DBus.Error.InvalidArgs")
                << each.method.member << " with (" << each.signature << ")";
    }
    // Reading the menu once more shows that the item still works after the calls it refused.
    EXPECT_NE(layout().children.size(), 0);
}

// Every method, called with the arguments of every other one and with signatures made at
// random: the app answers each call, turns away every one of the wrong shape, and its
// menu still reads the same afterwards.
TEST_F(StatusNotifierItemTest, RandomisedCallsAreAnsweredAndTheMenuStays) {
    RawCaller caller(session.address());
    ASSERT_TRUE(caller.isConnected());
    const int entries = int(layout().children.size());
    QList<QByteArray> seeds;
    for (const Method& method : methods)
        seeds << method.signature;
    // Starts from the methods' true signatures and mixes in type codes, whole containers and lone
    // brackets, so that many results differ only slightly from what a method takes.
    Mutations signatures(seeds, {"i",  "u",  "s",  "v",       "a",      "(",          ")",    "{",
                                 "}",  "ai", "as", "a(isvu)", "a{sv}",  "a{ui}",      "(ii)", "ay",
                                 "b",  "d",  "x",  "y",       "o",      "g",          "h",    "aas",
                                 "av", "n",  "q",  "t",       "(isvu)", "a(ia{sv}av)"},
                         3000);
    QList<DBusPendingCall*> pending;
    QList<std::pair<const Method*, QByteArray>> sent;
    qsizetype answered = 0;
    // The two lists run in parallel: entry i of the answers belongs to entry i of what was sent.
    // answers() empties one list and this empties the other, so they stay in step for the next
    // batch.
    auto check = [&] {
        const QStringList answers = caller.answers(pending);
        for (qsizetype i = 0; i < answers.size(); ++i) {
            const auto& [method, signature] = sent.at(i);
            const std::string shown = signatures.where() + ": " + method->member + " with (" +
                                      signature.toStdString() + ")";
            ASSERT_NE(answers.at(i), "no answer") << shown;
            // A call of the right shape may return or fail with any error, as its values are
            // random. Only one of the wrong shape has a fixed answer.
            if (signature != method->signature) {
                ASSERT_EQ(answers.at(i), "org.freedesktop.DBus.Error.InvalidArgs") << shown;
            }
        }
        answered += answers.size();
        sent.clear();
    };
    while (signatures.more()) {
        const Method& method = methods[signatures.random().bounded(int(std::size(methods)))];
        QByteArray signature = signatures.next();
        // About one time in three the signature of a table entry is used instead. It may be the
        // method's own, so calls of the right shape are sent as well.
        if (signatures.random().bounded(3) == 0)
            signature = methods[signatures.random().bounded(int(std::size(methods)))].signature;
        // Unsound signatures cannot be put in a message. A zero byte would cut the string short
        // when sent, and the recorded signature would no longer be the one that went out.
        if (!dbus_signature_validate(signature.constData(), nullptr) || signature.contains('\0'))
            continue;
        // The bus drops a connection that passes too many file descriptors at once.
        if (signature.count('h') > 2 || (signature.contains('h') && signature.contains('a')))
            continue;
        // Only signatures that passed the checks above go back to the generator.
        signatures.keep(signature);
        // About one call in four goes without its interface. No member name occurs twice on one
        // path in the table, so the same answer is expected.
        DBusPendingCall* one =
            caller.send(item->serviceName(), method, signature.constData(), signatures.random(),
                        signatures.random().bounded(4) != 0);
        if (!one) continue; // a file descriptor the connection cannot pass
        pending << one;
        sent << std::pair{&method, signature};
        // Batches of 64 limit how many calls wait at once.
        if (pending.size() == 64) {
            check();
            // An assertion in the lambda leaves only the lambda, so the test has to look for the
            // failure and stop here.
            if (testing::Test::HasFatalFailure()) return;
        }
    }
    // The last batch is usually smaller than 64 and would otherwise go unjudged.
    check();
    // Most signatures made are sound, so most rounds reach the app.
    EXPECT_GT(answered, signatures.done() / 2);
    EXPECT_EQ(layout().children.size(), entries);
}

// Qt warns of each empty signature a peer sends ("QDBusSignature: invalid signature"), on its
// bus thread, before the item sees the call: junk calls from any program on the bus would
// fill the log. The app says it once, then counts; its own warnings pass as they are.
TEST_F(StatusNotifierItemTest, QtsWarningsAboutWhatPeersSendAreSaidOnceThenCounted) {
    // Comes before the pacing, so that the pacing is set up on top of this handler and is gone
    // before it.
    LogLines log;
    ManualScheduler scheduler;
    // Optional, so that the test can take it away midway and compare. The manual scheduler lets a
    // period pass without waiting.
    std::optional<PacedQtWarnings> paced(std::in_place, scheduler);
    RawCaller caller(session.address());
    ASSERT_TRUE(caller.isConnected());
    const QString warning = QStringLiteral("QDBusSignature: invalid signature");
    auto junk = [&](int calls) {
        QList<DBusPendingCall*> pending;
        // Entry 9 is Scroll, which takes "is", so a lone signature is the wrong shape and each
        // call must be turned away.
        for (int i = 0; i < calls; ++i)
            pending << caller.sendSignature(item->serviceName(), methods[9], "");
        for (const QString& answer : caller.answers(pending))
            EXPECT_EQ(answer, "org.freedesktop.DBus.Error.InvalidArgs");
    };
    junk(500);
    QCoreApplication::processEvents(); // what the bus thread handed over
    EXPECT_EQ(log.count(warning), 1) << "said as it came";
    qCWarning(lcApp) << "A warning of the app's own";
    qCWarning(lcApp) << "A warning of the app's own";
    qWarning("Another warning from Qt");
    EXPECT_EQ(log.count("A warning of the app's own"), 2);
    EXPECT_EQ(log.count("Another warning from Qt"), 1);

    // A full period ends and one summary comes out. It quotes the warning, so the count goes from
    // 1 to 2.
    scheduler.advance(PacedQtWarnings::defaultPeriod);
    ASSERT_EQ(log.count(warning), 2);
    const QString counted = log.lines().filter(warning).last();
    EXPECT_TRUE(counted.contains("more warning(s) from Qt in 60 s: " + warning + " ("))
        << qPrintable(counted);
    // The line begins with the number held back: of 500 calls the first was said at once, which
    // leaves at least 499.
    EXPECT_GE(counted.section(u' ', 0, 0).toInt(), 499) << qPrintable(counted);
    scheduler.advance(PacedQtWarnings::defaultPeriod);
    EXPECT_EQ(log.count(warning), 2) << "a quiet period says nothing";

    // Without it, each call is a line.
    paced.reset();
    junk(20);
    // The two lines from before and one for each of the 20 calls make at least 22.
    EXPECT_GE(log.count(warning), 22);
}

// A host reads the menu with its keyboard shortcuts, and the icon at 1x and at 2x, so that
// a panel at 2x draws it sharp.
TEST_F(StatusNotifierItemTest, HostsReadTheShortcutsAndTheIconAtBothDensities) {
    qDBusRegisterMetaType<QList<QStringList>>();
    // From here on, menu is the tree as a host reads it and hides the fixture's QMenu of the same
    // name.
    const MenuEntry menu = layout();
    QMap<QString, QVariant> shortcuts;
    for (const MenuEntry& entry : menu.children)
        if (entry.properties.contains("shortcut"))
            shortcuts.insert(entry.properties.value("label").toString(),
                             entry.properties.value("shortcut"));
    // dbusmenu writes a shortcut as a list of key combinations, each a list of modifiers and a
    // key, with Ctrl spelled "Control". A QMap sorts by key, so the order in the menu does not
    // matter to the comparison.
    const QMap<QString, QList<QStringList>> expected{{"Toggle Notch", {{"Control", "N"}}},
                                                     {"Settings…", {{"Control", ","}}},
                                                     {"Quit Velmora", {{"Control", "Q"}}}};
    ASSERT_EQ(shortcuts.keys(), expected.keys());
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(qdbus_cast<QList<QStringList>>(shortcuts.value(it.key())), it.value())
            << qPrintable(it.key());
    // Any depth below zero is the whole tree.
    const QDBusMessage deepest = call("/MenuBar", menuInterface, "GetLayout",
                                      {0, std::numeric_limits<int>::min(), QStringList()});
    ASSERT_EQ(deepest.type(), QDBusMessage::ReplyMessage) << qPrintable(deepest.errorMessage());
    const MenuEntry whole = MenuEntry::read(deepest.arguments().value(1).value<QDBusArgument>());
    ASSERT_EQ(whole.children.size(), menu.children.size());
    EXPECT_EQ(whole.children.at(2).children.size(), 1) << "the timer's entry";
    // Asked for alone, as hosts do when an entry changes.
    const QDBusMessage quit =
        call("/MenuBar", menuInterface, "GetProperty", {menu.children.last().id, "shortcut"});
    EXPECT_EQ(
        qdbus_cast<QList<QStringList>>(quit.arguments().value(0).value<QDBusVariant>().variant()),
        (QList<QStringList>{{"Control", "Q"}}));

    const QDBusMessage pixmaps =
        call("/StatusNotifierItem", propertiesInterface, "Get", {itemInterface, "IconPixmap"});
    ASSERT_EQ(pixmaps.type(), QDBusMessage::ReplyMessage) << qPrintable(pixmaps.errorMessage());
    // The property comes wrapped in a variant. Its content is a list of structs that QtDBus leaves
    // packed, so readAll() has to unpack it.
    const QDBusArgument list =
        pixmaps.arguments().value(0).value<QDBusVariant>().variant().value<QDBusArgument>();
    QList<QSize> sizes;
    for (const IconPicture& each : IconPicture::readAll(list)) {
        const auto [width, height, pixels] = each;
        // Four bytes per pixel: a picture of 22 x 16 has 1408 bytes.
        EXPECT_EQ(pixels.size(), width * height * 4);
        sizes << QSize(width, height);
        // Pictures are saved only when the variable names a folder. The size is tested again
        // because a failed expectation does not stop the test, and the loop below would read past
        // the end of the data.
        if (const QString dir = qEnvironmentVariable("VELMORA_SNAPSHOT_DIR");
            !dir.isEmpty() && pixels.size() == width * height * 4) {
            QImage picture(width, height, QImage::Format_ARGB32);
            // Rows of 32-bit pixels have no padding, so one running index covers the whole
            // picture. The conversion turns each pixel into the host's byte order, which QRgb
            // uses.
            for (int i = 0; i < width * height; ++i) // A, R, G, B in network order
                reinterpret_cast<QRgb*>(picture.bits())[i] = qFromBigEndian<quint32>(
                    reinterpret_cast<const uchar*>(pixels.constData()) + 4 * i);
            picture.save(QStringLiteral("%1/tray-item-%2x%3.png").arg(dir).arg(width).arg(height));
        }
    }
    // The pictures drawn for each slot, among them 22 x 16 and its 2x, 44 x 32.
    EXPECT_EQ(sizes, (QList<QSize>{{16, 12}, {22, 16}, {24, 17}, {32, 23}, {44, 32}, {48, 35},
                                   {66, 48}}));
}

// A panel that shows the menu (or its submenu) says so before or as it does: the menu
// tells the app, as when it shows itself.
TEST_F(StatusNotifierItemTest, APanelShowingTheMenuTellsTheApp) {
    int shown = 0;
    QObject::connect(&menu, &QMenu::aboutToShow, [&] { ++shown; });
    const MenuEntry entries = layout();
    // Ids are given out by the item, so the submenu's is looked up in the layout and not assumed.
    const auto timer = std::find_if(entries.children.begin(), entries.children.end(),
                                    [](const MenuEntry& e) { return !e.children.isEmpty(); });
    ASSERT_NE(timer, entries.children.end());
    int timerShown = 0;
    QObject::connect(menu.actions().at(2)->menu(), &QMenu::aboutToShow, [&] { ++timerShown; });

    // Id 0 is the root, so this announces the whole menu.
    call("/MenuBar", menuInterface, "AboutToShow", {0});
    EXPECT_TRUE(waitUntil([&] { return shown == 1; }));
    // The "opened" event counts as a showing of its own, which makes two. The arguments match
    // "isvu": the zero in the variant is the event's data and the unsigned zero its time.
    call("/MenuBar", menuInterface, "Event",
         {0, "opened", QVariant::fromValue(QDBusVariant(0)), 0u});
    EXPECT_TRUE(waitUntil([&] { return shown == 2; }));
    // Naming the submenu's id must reach the submenu.
    call("/MenuBar", menuInterface, "AboutToShowGroup",
         {QVariant::fromValue(QList<int>{timer->id})});
    EXPECT_TRUE(waitUntil([&] { return timerShown == 1; }));
    call("/MenuBar", menuInterface, "Event",
         {0, "closed", QVariant::fromValue(QDBusVariant(0)), 0u});
    // That nothing happens cannot be waited for, so posted events are drained first, and a showing
    // still on its way would be counted.
    test::processPostedEvents();
    EXPECT_EQ(shown, 2) << "closing is no showing";
}

// A host that reads the item shows it, as long as it stays on the bus: a right click in
// its panel may then be one on the icon.
TEST_F(StatusNotifierItemTest, APeerThatReadsTheItemShowsItUntilItLeavesTheBus) {
    // The peer below is a connection of this same process, so this is the process id that its
    // reading must be traced to.
    const auto self = std::uint32_t(QCoreApplication::applicationPid());
    test::processPostedEvents();
    EXPECT_FALSE(StatusNotifierItem::isShownBy(self)) << "nobody has read the item";

    // A connection of its own, so that it can leave the bus while the fixture's host stays.
    QDBusConnection peer = session.connect();
    QDBusMessage get = QDBusMessage::createMethodCall(
        item->serviceName(), QStringLiteral("/StatusNotifierItem"),
        QString::fromLatin1(propertiesInterface), QStringLiteral("GetAll"));
    get << QString::fromLatin1(itemInterface);
    QDBusPendingCall pending = peer.asyncCall(get, 10000);
    ASSERT_TRUE(waitUntil([&] { return pending.isFinished(); }, 10000));
    // The answer to the peer may come before the item has learned which process it belongs to, so
    // this is waited for separately.
    EXPECT_TRUE(waitUntil([&] { return StatusNotifierItem::isShownBy(self); }, 10000));
    EXPECT_FALSE(StatusNotifierItem::isShownBy(self + 1)) << "another process";

    QDBusConnection::disconnectFromBus(peer.name());
    // Qt closes a connection only when no object refers to it any more. Disconnecting drops its
    // name, and overwriting the handle drops this last reference.
    peer = QDBusConnection(QString());
    EXPECT_TRUE(waitUntil([&] { return !StatusNotifierItem::isShownBy(self); }, 10000))
        << "the peer left the bus";
}

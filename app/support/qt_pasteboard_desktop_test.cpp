/*
 * Checks QtPasteboard against other clients of the X selections. Helper clients own and read
 * CLIPBOARD and PRIMARY from outside, while SelectionRequestor asks over a second X connection
 * inside the test process, so its requests carry this process's id. That id is what
 * answerLateFetch is armed with, which lets the late-fetch tests tell the paste target from
 * everybody else. Qt answers requests from the event loop, so waiting for an answer has to keep
 * that loop running.
 */
#include "app/support/qt_pasteboard.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "app/support/testing/selection_clients.h"

namespace velmar {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::bytesOf;
using testing::kPng;
using testing::spinUntil;

// What a requestor got for one target: the property's type and bytes (atom names joined by
// spaces for a list of atoms).
struct Converted {
    // The target's name as the owner labelled it, which can differ from the target requested: TEXT
    // comes back as UTF8_STRING.
    std::string type;
    std::string data;
    bool operator==(const Converted&) const = default;
    // GoogleTest finds this by argument lookup and prints the type and text in a failure instead
    // of raw object bytes.
    friend void PrintTo(const Converted& c, std::ostream* out) { *out << c.type << " \"" << c.data << "\""; }
};

// A client of our selections on an X connection of its own in this process, so that its
// requests come from this process; they are answered while our event loop runs.
class SelectionRequestor {
public:
    // The window is never mapped; it only receives the properties and notices. Without a display
    // it stays None, which `ready` reports, and the other methods must not be called then.
    SelectionRequestor() : display_(XOpenDisplay(nullptr)) {
        if (display_) window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    }
    // Closing the connection destroys the window too.
    ~SelectionRequestor() {
        if (display_) XCloseDisplay(display_);
    }
    bool ready() const { return window_ != None; }

    // Absent when the owner refused the target.
    std::optional<Converted> convert(const char* selection, const char* target) {
        const Atom property = atom("VELMAR_REQUESTED");
        if (!request(selection, target, property)) return std::nullopt;
        return take(property);
    }

    // One MULTIPLE request for the targets; for each, what came, or absent where it was refused.
    std::vector<std::optional<Converted>> convertMultiple(const char* selection,
                                                          const std::vector<const char*>& targets) {
        // Xlib passes 32-bit property items as an array of long, even where long has 64 bits. For
        // {"image/png", "UTF8_STRING"} this holds four entries: image/png, VELMAR_PART_0,
        // UTF8_STRING, VELMAR_PART_1.
        std::vector<long> pairs;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            pairs.push_back(long(atom(targets[i])));
            pairs.push_back(long(atom(("VELMAR_PART_" + std::to_string(i)).c_str())));
        }
        const Atom property = atom("VELMAR_MULTIPLE");
        // Must be in place before the request, since the owner reads the wanted pairs from this
        // property.
        XChangeProperty(display_, window_, property, atom("ATOM_PAIR"), 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(pairs.data()), int(pairs.size()));
        std::vector<std::optional<Converted>> parts(targets.size());
        if (!request(selection, "MULTIPLE", property)) return parts;
        // The type is ATOM_PAIR and not ATOM, so `take` leaves the items as raw longs instead of
        // turning them into names.
        const auto answered = take(property);
        if (!answered || answered->type != "ATOM_PAIR") return parts;
        const auto* atoms = reinterpret_cast<const long*>(answered->data.data());
        for (std::size_t i = 0; i < targets.size(); ++i) {
            // The owner replaces the property of a refused target with None. Part i has its
            // property at index 2i + 1, so part 1 is looked up at 3.
            if (Atom(atoms[2 * i + 1]) != None) parts[i] = take(Atom(pairs[2 * i + 1]));
        }
        return parts;
    }

private:
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    // Asks and waits for the owner's notice; false when it refused or never answered.
    bool request(const char* selection, const char* target, Atom property) {
        XConvertSelection(display_, atom(selection), atom(target), property, window_, CurrentTime);
        // Xlib buffers requests; this sends it before the wait begins.
        XFlush(display_);
        // Two levels of absence: no value means that no notice has come yet, while a value of None
        // is the owner's refusal.
        std::optional<Atom> answered;
        const bool noticed = spinUntil([&] {
            // XNextEvent blocks when the queue is empty. The owner is this same thread, so
            // blocking here would keep it from ever answering; XPending guards against that.
            while (!answered && XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == SelectionNotify && event.xselection.requestor == window_)
                    answered = event.xselection.property;
            }
            return answered.has_value();
        }, std::chrono::seconds(3));
        // A refusal is a valid result that callers check, but silence is a test failure.
        EXPECT_TRUE(noticed) << "the owner never answered " << target;
        return noticed && *answered != None;
    }

    std::optional<Converted> take(Atom property) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* bytes = nullptr;
        // The length is in 32-bit units, so up to 4 MiB are read. True deletes the property once
        // it has been read to its end, so the next request that reuses its name cannot pick up old
        // data. A type of None means the property does not exist.
        if (XGetWindowProperty(display_, window_, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                               &after, &bytes) != Success || type == None) {
            return std::nullopt;
        }
        Converted converted{name(type), {}};
        if (format == 32 && type == XA_ATOM) {
            const auto* atoms = reinterpret_cast<const long*>(bytes);
            for (unsigned long i = 0; i < count; ++i)
                converted.data += (i ? " " : "") + name(Atom(atoms[i]));
        } else {
            // Format 32 arrives as longs and the others at their real width: with format 8 and a
            // count of 5, five bytes are copied.
            const int size = format == 32 ? int(sizeof(long)) : format / 8;
            converted.data.assign(reinterpret_cast<const char*>(bytes), count * unsigned(size));
        }
        // Xlib allocated the buffer; it can go now because `converted` holds a copy.
        XFree(bytes);
        return converted;
    }

    std::string name(Atom atom) {
        char* text = XGetAtomName(display_, atom);
        std::string result = text ? text : "";
        if (text) XFree(text);
        return result;
    }

    Display* display_;
    Window window_ = None;
};

class QtPasteboardDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body.
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs with-desktop-session";
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_EQ(QProcess::execute("xclip", {"-version"}), 0) << "xclip is missing (scripts/install-deps)";
    }

    static QByteArray readAsOtherClient(const QString& selection, const QString& target = "UTF8_STRING") {
        return testing::SelectionClients::read(selection, target);
    }
    void ownAsOtherClient(const QString& selection, const QByteArray& content, const QString& target) {
        clients.own(selection, content, target);
    }

    // QGuiApplication keeps references to argc and argv, so they have to outlive it.
    static inline int argc = 1;
    static inline char name[] = "tests";
    static inline char* argv[] = {name, nullptr};
    // Declared before `pasteboard`, whose constructor connects to the application's clipboard;
    // without an application it would connect to nothing and miss the changes of other owners.
    // Destruction runs in reverse, so the pasteboard goes first.
    QGuiApplication app{argc, argv};
    QtPasteboard pasteboard;
    testing::SelectionClients clients;
};

TEST_F(QtPasteboardDesktopTest, AnotherOwnersFormatsAreRead) {
    ownAsOtherClient("clipboard", "Dobrý den", "UTF8_STRING");
    // News of another client's ownership comes through the event loop, so the state is awaited
    // rather than read at once.
    ASSERT_TRUE(spinUntil([&] { return pasteboard.itemCount() == 1; }));
    // Qt presents the X target UTF8_STRING as text/plain.
    EXPECT_EQ(pasteboard.types(0), std::vector<std::string>{"text/plain"});
    EXPECT_EQ(pasteboard.data(0, "text/plain"), bytesOf("Dobrý den"));
    EXPECT_EQ(pasteboard.data(0, "image/png"), std::nullopt);
    EXPECT_EQ(pasteboard.data(1, "text/plain"), std::nullopt);

    const auto count = pasteboard.changeCount();
    ownAsOtherClient("clipboard", kPng, "image/png");
    ASSERT_TRUE(spinUntil([&] { return pasteboard.changeCount() != count; })) << "a new owner is not a change";
    ASSERT_TRUE(spinUntil([&] { return pasteboard.types(0) == std::vector<std::string>{"image/png"}; }));
    EXPECT_EQ(pasteboard.data(0, "image/png"), bytesOf(kPng));
}

TEST_F(QtPasteboardDesktopTest, OurTextReachesOtherClientsOnBothSelections) {
    const auto before = pasteboard.changeCount();
    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.setString("Dobrý den, světe"));
    const auto written = pasteboard.changeCount();
    // Compared with "greater" because each CLIPBOARD write adds at least one: the clear and the
    // text together add two or more. The write to PRIMARY adds nothing.
    EXPECT_GT(written, before);
    EXPECT_EQ(pasteboard.fetchCountSinceWrite(), 0);
    // Reading it ourselves is no fetch.
    EXPECT_EQ(pasteboard.data(0, "text/plain"), bytesOf("Dobrý den, světe"));
    EXPECT_EQ(pasteboard.fetchCountSinceWrite(), 0);

    EXPECT_EQ(readAsOtherClient("clipboard"), "Dobrý den, světe");
    const auto fetched = pasteboard.fetchCountSinceWrite().value_or(0);
    // The counter follows Qt's requests for data, not pastes, so no exact number is expected.
    EXPECT_GT(fetched, 0);
    EXPECT_EQ(readAsOtherClient("primary"), "Dobrý den, světe");
    // Both selections' contents share one counter, so a fetch from PRIMARY raises it as well.
    EXPECT_GT(pasteboard.fetchCountSinceWrite().value_or(0), fetched);
    // Asking for the formats alone fetches nothing.
    const auto formatsOnly = pasteboard.fetchCountSinceWrite();
    EXPECT_TRUE(readAsOtherClient("clipboard", "TARGETS").contains("UTF8_STRING"));
    EXPECT_EQ(pasteboard.fetchCountSinceWrite(), formatsOnly);

    // Our own clear and write settle as one change: nothing arrives later that looks like a new owner.
    testing::spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(pasteboard.changeCount(), written);

    ASSERT_TRUE(pasteboard.writeItems({}));
    // The write started a new counter, so the fetches of the earlier text no longer show.
    EXPECT_EQ(pasteboard.fetchCountSinceWrite(), 0);
}

TEST_F(QtPasteboardDesktopTest, DataAnOwnerNeverDeliversIsAbsent) {
    ownAsOtherClient("clipboard", "stará schránka", "UTF8_STRING");
    ASSERT_EQ(pasteboard.types(0), std::vector<std::string>{"text/plain"});
    // The owner stops answering; Qt gives up after its own time-out of a few seconds.
    ASSERT_EQ(::kill(pid_t(clients.lastOwnerPid()), SIGSTOP), 0);
    // Empty bytes after a second or more count as undelivered and give no value; an owner that
    // promptly delivers empty data would give an empty vector instead.
    EXPECT_EQ(pasteboard.data(0, "text/plain"), std::nullopt);
    ::kill(pid_t(clients.lastOwnerPid()), SIGCONT);
}

TEST_F(QtPasteboardDesktopTest, ClearingLeavesNothingToPaste) {
    ownAsOtherClient("clipboard", "stará schránka", "UTF8_STRING");
    const auto count = pasteboard.changeCount();
    pasteboard.clearContents();
    EXPECT_GT(pasteboard.changeCount(), count);
    // We still own the selection, but with content that has no formats, and itemCount is 0 when
    // `types` is empty.
    EXPECT_EQ(pasteboard.itemCount(), 0u);
    EXPECT_EQ(readAsOtherClient("clipboard"), "");
}

TEST_F(QtPasteboardDesktopTest, WrittenItemsComeBackByteForByte) {
    ownAsOtherClient("clipboard", kPng, "image/png");
    ASSERT_TRUE(spinUntil([&] { return pasteboard.itemCount() == 1; }));
    platform::PasteboardItem backup;
    // An absent format makes value() throw and so fails the test, rather than leaving a gap in the
    // backup.
    for (const auto& type : pasteboard.types(0)) backup.types.emplace_back(type, pasteboard.data(0, type).value());
    ASSERT_EQ(backup.types.size(), 1u);

    ASSERT_TRUE(pasteboard.setString("diktát"));
    EXPECT_EQ(readAsOtherClient("clipboard"), "diktát");
    const auto count = pasteboard.changeCount();
    // Several items share the one selection; the first of a type wins.
    platform::PasteboardItem rich{{{"text/html", bytesOf("<b>a</b>")}, {"image/png", bytesOf("second")}}};
    // The merged list is image/png, text/html, image/png. The last one, "second", is skipped
    // because its format is already set, which leaves the two types in the order checked below.
    ASSERT_TRUE(pasteboard.writeItems({backup, rich}));
    EXPECT_GT(pasteboard.changeCount(), count);
    EXPECT_EQ(readAsOtherClient("clipboard", "image/png"), kPng);
    EXPECT_EQ(readAsOtherClient("clipboard", "text/html"), "<b>a</b>");
    EXPECT_EQ(pasteboard.types(0), (std::vector<std::string>{"image/png", "text/html"}));
}

TEST_F(QtPasteboardDesktopTest, TheSelectionComesBackWhileItIsStillOurs) {
    ownAsOtherClient("primary", "vybraný text", "UTF8_STRING");
    // Reads and keeps PRIMARY's content before putting the text there.
    ASSERT_TRUE(pasteboard.setString("diktát"));
    EXPECT_EQ(readAsOtherClient("primary"), "diktát");
    // With no items CLIPBOARD becomes empty, yet PRIMARY is still restored, as that depends only
    // on the saved content and on our owning the selection.
    ASSERT_TRUE(pasteboard.writeItems({}));
    EXPECT_EQ(readAsOtherClient("primary"), "vybraný text");
}

TEST_F(QtPasteboardDesktopTest, ASelectionMadeMeanwhileStays) {
    ownAsOtherClient("primary", "vybraný text", "UTF8_STRING");
    ASSERT_TRUE(pasteboard.setString("diktát"));
    // We lose PRIMARY here, so the next writeItems drops the saved content instead of putting it
    // back.
    ownAsOtherClient("primary", "nový výběr", "UTF8_STRING");
    ASSERT_TRUE(pasteboard.writeItems({}));
    // Lets pending events run first, so that a wrong takeover of PRIMARY would show in the read.
    testing::spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(readAsOtherClient("primary"), "nový výběr");
}

TEST_F(QtPasteboardDesktopTest, AnEmptySelectionIsEmptyAgainAfterTheRestore) {
    ASSERT_TRUE(pasteboard.setString("diktát"));
    EXPECT_EQ(readAsOtherClient("primary"), "diktát");
    // The saved content is an item without types, which differs from nothing saved: PRIMARY is
    // overwritten with empty content, and the text does not linger.
    ASSERT_TRUE(pasteboard.writeItems({}));
    EXPECT_EQ(readAsOtherClient("primary"), "");
}

// --- A late fetch by the paste target ---------------------------------------------------------

class LateFetchDesktopTest : public QtPasteboardDesktopTest {
protected:
    void SetUp() override {
        QtPasteboardDesktopTest::SetUp();
        ASSERT_TRUE(target.ready()) << "no X connection for the requestor";
        ASSERT_NO_FATAL_FAILURE(ownAsOtherClient("clipboard", "tajné heslo", "UTF8_STRING"));
        // Waits for the content itself, so that the tests start with this owner in place.
        ASSERT_TRUE(spinUntil([&] { return pasteboard.data(0, "text/plain") == bytesOf("tajné heslo"); }));
        backup.types.emplace_back("text/plain", bytesOf("tajné heslo"));
        // Added by hand, as the owner above offers text alone. It gives the user's data a format
        // that the dictated text lacks, so the tests can tell which of the two was served.
        backup.types.emplace_back("image/png", bytesOf(kPng));
    }

    // Our text on both selections, given back unfetched, and the late answer armed for this process.
    void pasteUnfetched(std::chrono::milliseconds period = std::chrono::seconds(5)) {
        ASSERT_TRUE(pasteboard.setString(dictated.toStdString()));
        pasteboard.clearContents();
        ASSERT_TRUE(pasteboard.writeItems({backup}));
        // Has to come last: each write disarms the late answer, and arming takes note of which
        // selections we own at that moment.
        pasteboard.answerLateFetch(std::int32_t(::getpid()), dictated.toStdString(), period);
    }

    // To be called before pasteUnfetched, whose setString then saves this selection and whose
    // writeItems restores it.
    void userSelection() { ownAsOtherClient("primary", "vybraný text", "UTF8_STRING"); }

    static Converted utf8(const QByteArray& text) { return {"UTF8_STRING", text.toStdString()}; }

    // Mixes a letter that Latin-1 has (á) with characters it lacks (✓, ž, ť), so that STRING and
    // the UTF-8 formats give different bytes.
    static inline const QByteArray dictated = "diktát ✓ žluť";
    SelectionRequestor target;
    platform::PasteboardItem backup;
};

TEST_F(LateFetchDesktopTest, TheTargetGetsTheTextOnceOnEachSelectionAndEverybodyElseTheUsersData) {
    ASSERT_NO_FATAL_FAILURE(userSelection());
    ASSERT_NO_FATAL_FAILURE(pasteUnfetched());
    // Another process asks while the answer is armed, and neither gets the dictated text nor uses
    // it up.
    EXPECT_EQ(readAsOtherClient("clipboard"), "tajné heslo");
    EXPECT_EQ(readAsOtherClient("primary"), "vybraný text");

    // Asking for the formats takes nothing away.
    const auto formats = target.convert("CLIPBOARD", "TARGETS");
    ASSERT_TRUE(formats);
    EXPECT_EQ(formats->type, "ATOM");
    // The list describes the armed text, not the user's data, so image/png is missing although the
    // backup holds it.
    EXPECT_EQ(formats->data, "TARGETS MULTIPLE TIMESTAMP UTF8_STRING text/plain;charset=utf-8 text/plain STRING TEXT");
    EXPECT_EQ(target.convert("CLIPBOARD", "UTF8_STRING"), utf8(dictated));
    EXPECT_EQ(target.convert("CLIPBOARD", "UTF8_STRING"), utf8("tajné heslo")) << "a second request gets the user's";
    // The request on CLIPBOARD has not used up the answer on PRIMARY; each selection serves the
    // text once.
    EXPECT_EQ(target.convert("PRIMARY", "UTF8_STRING"), utf8(dictated));
    EXPECT_EQ(target.convert("PRIMARY", "UTF8_STRING"), utf8("vybraný text"));

    EXPECT_EQ(readAsOtherClient("clipboard"), "tajné heslo");
    EXPECT_EQ(readAsOtherClient("primary"), "vybraný text");
    EXPECT_EQ(pasteboard.data(0, "text/plain"), bytesOf("tajné heslo"));
}

TEST_F(LateFetchDesktopTest, EveryTextFormatIsServedAndOtherFormatsAreRefusedWithoutUsingTheAnswerUp) {
    const QByteArray latin1 = QString::fromUtf8(dictated).toLatin1();
    const std::pair<const char*, Converted> formats[] = {
        {"UTF8_STRING", utf8(dictated)},
        {"text/plain;charset=utf-8", {"text/plain;charset=utf-8", dictated.toStdString()}},
        {"text/plain", {"text/plain", dictated.toStdString()}},
        {"TEXT", utf8(dictated)},
        {"STRING", {"STRING", latin1.toStdString()}},
    };
    // toLatin1 puts a question mark for what it cannot represent: á becomes the byte E1, while ✓,
    // ž and ť become "?".
    ASSERT_EQ(latin1, "dikt\xe1t ? ?lu?");
    for (const auto& [format, expected] : formats) {
        SCOPED_TRACE(format);
        // Armed anew in each round, since the previous round's last request used the answer up.
        ASSERT_NO_FATAL_FAILURE(pasteUnfetched());
        // The user's clipboard in a format the text does not have is no answer to a paste of it.
        EXPECT_EQ(target.convert("CLIPBOARD", "image/png"), std::nullopt);
        // The image is there for others, so the refusal above applies to the armed process alone.
        EXPECT_EQ(readAsOtherClient("clipboard", "image/png"), kPng);
        const auto stamp = target.convert("CLIPBOARD", "TIMESTAMP");
        ASSERT_TRUE(stamp);
        EXPECT_EQ(stamp->type, "INTEGER");
        // Comes after the refused image and the TIMESTAMP request, and so proves that neither of
        // them consumed the answer.
        EXPECT_EQ(target.convert("CLIPBOARD", format), expected);
    }

    ASSERT_NO_FATAL_FAILURE(pasteUnfetched());
    const auto parts = target.convertMultiple("CLIPBOARD", {"image/png", "UTF8_STRING", "TARGETS"});
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], std::nullopt);
    EXPECT_EQ(parts[1], utf8(dictated));
    ASSERT_TRUE(parts[2]);
    EXPECT_NE(parts[2]->data.find("UTF8_STRING"), std::string::npos);
    // Text served as a part of MULTIPLE uses the answer up just as a plain request does.
    EXPECT_EQ(target.convert("CLIPBOARD", "UTF8_STRING"), utf8("tajné heslo"));
}

TEST_F(LateFetchDesktopTest, TheAnswerEndsWithItsPeriodAndAtOurNextWrite) {
    ASSERT_NO_FATAL_FAILURE(userSelection());
    ASSERT_NO_FATAL_FAILURE(pasteUnfetched(std::chrono::milliseconds(300)));
    // 400 ms outlasts the 300 ms period, so the answer lapses without having been used.
    testing::spinFor(std::chrono::milliseconds(400));
    EXPECT_EQ(target.convert("CLIPBOARD", "UTF8_STRING"), utf8("tajné heslo"));
    EXPECT_EQ(target.convert("PRIMARY", "UTF8_STRING"), utf8("vybraný text"));

    ASSERT_NO_FATAL_FAILURE(pasteUnfetched());
    ASSERT_TRUE(pasteboard.setString("další diktát"));
    // The armed text would be out of date here; setString disarms it before writing, and the
    // target gets the new text as any client would.
    EXPECT_EQ(target.convert("CLIPBOARD", "UTF8_STRING"), utf8("další diktát"));
    ASSERT_TRUE(pasteboard.writeItems({backup}));
    EXPECT_EQ(target.convert("CLIPBOARD", "UTF8_STRING"), utf8("tajné heslo"));
    // By now PRIMARY's content was our own restored copy, not the first owner's. The second and
    // third setString saved that copy again, so the user's selection survives repeated rounds.
    EXPECT_EQ(target.convert("PRIMARY", "UTF8_STRING"), utf8("vybraný text"));
}

TEST_F(LateFetchDesktopTest, ASelectionThatWasEmptyStaysOursForTheAnswer) {
    // A precondition: a selection held by somebody else would be saved and restored, and the case
    // of an empty one would not be tested.
    ASSERT_EQ(readAsOtherClient("primary"), "") << "somebody holds PRIMARY already";
    ASSERT_NO_FATAL_FAILURE(pasteUnfetched());
    EXPECT_EQ(readAsOtherClient("primary"), "");
    // Possible only because the restore kept PRIMARY ours with empty content; had we given it up,
    // there would be no owner to answer.
    EXPECT_EQ(target.convert("PRIMARY", "UTF8_STRING"), utf8(dictated));
    // With the answer used up, the empty content offers no text, so the request is refused rather
    // than answered with an empty string.
    EXPECT_EQ(target.convert("PRIMARY", "UTF8_STRING"), std::nullopt);
}

}  // namespace
}  // namespace velmar

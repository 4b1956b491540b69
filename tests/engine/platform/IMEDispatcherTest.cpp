/*
 * Tests the shared IMEDispatcher's attach and detach protocol, text routing and keyboard-notice
 * broadcast, using delegates that log each callback into the fixture's log vector. No test calls
 * addDelegate before attaching, and the destruction test expects the delegate count to fall by
 * one. Together these show the tests expect a delegate to be registered from construction until
 * destruction. Because the dispatcher is a process-wide singleton, every test builds its delegates
 * on the stack or in unique_ptrs, so they are gone before the next test runs.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/platform/IMEDispatcher.h"

using engine::IMEDelegate;
using engine::IMEDispatcher;
using engine::IMEKeyboardNotificationInfo;

namespace {

// Writes every call it receives, with its name, into a shared log.
class Recorder : public IMEDelegate
{
public:
    Recorder(std::string name, std::vector<std::string>* log, bool canAttach = true, bool canDetach = true)
        : name(std::move(name)), log(log), canAttach(canAttach), canDetach(canDetach)
    {
    }

    // Comma operator: logs the query first, then returns the configured answer.
    bool canAttachWithIME() override { return note("canAttach"), canAttach; }
    void didAttachWithIME() override { note("didAttach"); }
    bool canDetachWithIME() override { return note("canDetach"), canDetach; }
    void didDetachWithIME() override { note("didDetach"); }
    void insertText(const char* text, size_t len) override { note("insert:" + std::string(text, len)); }
    void deleteBackward() override { note("delete"); }
    // Fixed text, so the dispatcher's getContentText can be compared with it while this delegate
    // is attached.
    const std::string& getContentText() override { return content; }
    void keyboardWillShow(IMEKeyboardNotificationInfo& info) override { note("willShow"); }
    void keyboardDidShow(IMEKeyboardNotificationInfo& info) override { note("didShow"); }
    void keyboardWillHide(IMEKeyboardNotificationInfo& info) override { note("willHide"); }
    void keyboardDidHide(IMEKeyboardNotificationInfo& info) override { note("didHide"); }

    // Prefixing the delegate's name keeps interleaved calls from several delegates apart in one
    // shared log.
    void note(const std::string& what) { log->push_back(name + "." + what); }

    std::string name;
    std::vector<std::string>* log;
    bool canAttach;
    bool canDetach;
    std::string content = "typed";
};

// A delegate with every default.
class Plain : public IMEDelegate
{
};

class IMETest : public ::testing::Test
{
protected:
    IMEDispatcher* ime() { return IMEDispatcher::sharedDispatcher(); }
    std::vector<std::string> log;
};

TEST_F(IMETest, AttachAndDetachCallInOrder)
{
    Recorder a("a", &log), b("b", &log);
    EXPECT_TRUE(a.attachWithIME());
    EXPECT_EQ(log, (std::vector<std::string>{"a.canAttach", "a.didAttach"}));

    log.clear();
    EXPECT_TRUE(b.attachWithIME());
    // When switching, both can* questions are asked before either did* call fires, so a refusal by
    // either side leaves the attachment unchanged.
    EXPECT_EQ(log, (std::vector<std::string>{"a.canDetach", "b.canAttach", "a.didDetach", "b.didAttach"}));
    EXPECT_EQ(ime()->getAttachedDelegate(), &b);

    log.clear();
    // A delegate that is not attached is refused before any of its hooks runs.
    EXPECT_FALSE(a.detachWithIME()) << "only the attached delegate can detach";
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(b.detachWithIME());
    EXPECT_EQ(log, (std::vector<std::string>{"b.canDetach", "b.didDetach"}));
    EXPECT_FALSE(ime()->isAnyDelegateAttachedWithIME());
}

TEST_F(IMETest, ReattachingTheAttachedDelegateDetachesItFirst)
{
    Recorder a("a", &log);
    ASSERT_TRUE(a.attachWithIME());
    log.clear();
    EXPECT_TRUE(a.attachWithIME());
    // Re-attaching the same delegate still runs the full detach-then-attach sequence instead of
    // being skipped.
    EXPECT_EQ(log, (std::vector<std::string>{"a.canDetach", "a.canAttach", "a.didDetach", "a.didAttach"}));
}

TEST_F(IMETest, RefusalsChangeNothing)
{
    // sticky accepts attach but refuses detach; shy refuses attach.
    Recorder sticky("sticky", &log, true, false), shy("shy", &log, false, true);
    EXPECT_FALSE(shy.attachWithIME());
    EXPECT_FALSE(ime()->isAnyDelegateAttachedWithIME());

    ASSERT_TRUE(sticky.attachWithIME());
    log.clear();
    Recorder other("other", &log);
    EXPECT_FALSE(other.attachWithIME()) << "the attached delegate refuses to let go";
    EXPECT_EQ(ime()->getAttachedDelegate(), &sticky);
    EXPECT_FALSE(sticky.detachWithIME());
    EXPECT_EQ(ime()->getAttachedDelegate(), &sticky);
    // Refused attempts may ask can* questions but must never reach a did* hook.
    for (const std::string& entry : log)
        EXPECT_EQ(entry.find("did"), std::string::npos) << entry;
}

TEST_F(IMETest, PlainDelegateCanNeverAttach)
{
    Plain p;
    // The default canAttachWithIME is expected to refuse, so a delegate that overrides nothing
    // never attaches.
    EXPECT_FALSE(p.attachWithIME());
    EXPECT_FALSE(p.detachWithIME());
    // With nothing attached, the dispatcher reports empty content text.
    EXPECT_EQ(ime()->getContentText(), "");
}

TEST_F(IMETest, NullAndUnregisteredDelegatesAreRefused)
{
    EXPECT_FALSE(ime()->attachDelegateWithIME(nullptr));
    EXPECT_FALSE(ime()->detachDelegateWithIME(nullptr));
    Recorder a("a", &log);
    // Once removed, the delegate is unknown, so attach fails without even asking canAttach.
    ime()->removeDelegate(&a);
    EXPECT_FALSE(a.attachWithIME());
    EXPECT_TRUE(log.empty());
    ime()->addDelegate(&a);
    ime()->addDelegate(&a);
    ime()->addDelegate(nullptr);
    // Duplicate and null registrations are ignored rather than added.
    EXPECT_EQ(ime()->getDelegateCount(), 1u) << "registering twice keeps one entry";
}

TEST_F(IMETest, TextGoesOnlyToTheAttachedDelegate)
{
    Recorder a("a", &log), b("b", &log);
    ime()->dispatchInsertText("x", 1);
    ime()->dispatchDeleteBackward();
    EXPECT_TRUE(log.empty()) << "nothing attached";

    ASSERT_TRUE(b.attachWithIME());
    log.clear();
    // Six bytes, because é takes two bytes in UTF-8.
    ime()->dispatchInsertText("héllo", 6);
    // Empty, null and zero-length inserts are dropped before they reach the delegate.
    ime()->dispatchInsertText("", 0);
    ime()->dispatchInsertText(nullptr, 3);
    ime()->dispatchInsertText("abc", 0);
    ime()->dispatchDeleteBackward();
    EXPECT_EQ(log, (std::vector<std::string>{"b.insert:héllo", "b.delete"}));
    EXPECT_EQ(ime()->getContentText(), "typed");
}

TEST_F(IMETest, KeyboardNoticesReachEveryDelegateInRegistrationOrder)
{
    Recorder a("a", &log), b("b", &log);
    ASSERT_TRUE(b.attachWithIME());
    log.clear();
    IMEKeyboardNotificationInfo info;
    ime()->dispatchKeyboardWillShow(info);
    ime()->dispatchKeyboardDidShow(info);
    ime()->dispatchKeyboardWillHide(info);
    ime()->dispatchKeyboardDidHide(info);
    // Notices go to every registered delegate, attached or not, in registration order: a was
    // constructed before b.
    EXPECT_EQ(log, (std::vector<std::string>{"a.willShow", "b.willShow", "a.didShow", "b.didShow", "a.willHide",
                                             "b.willHide", "a.didHide", "b.didHide"}));
}

TEST_F(IMETest, DestroyingTheAttachedDelegateLeavesNothingAttachedAndCallsNothing)
{
    auto a = std::make_unique<Recorder>("a", &log);
    ASSERT_TRUE(a->attachWithIME());
    log.clear();
    size_t before = ime()->getDelegateCount();
    // Destroying the attached delegate must detach it silently, without calling didDetach on an
    // object being destroyed.
    a.reset();
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(ime()->isAnyDelegateAttachedWithIME());
    EXPECT_EQ(ime()->getDelegateCount(), before - 1);
    // A dispatch after destruction must not reach the freed delegate.
    ime()->dispatchInsertText("x", 1);
}

// A delegate that, on hearing the keyboard, destroys another delegate.
class Destroyer : public IMEDelegate
{
public:
    std::unique_ptr<IMEDelegate>* victim = nullptr;
    // Resets the unique_ptr it points at, destroying the victim in the middle of a broadcast.
    void keyboardWillShow(IMEKeyboardNotificationInfo&) override { victim->reset(); }
};

TEST_F(IMETest, DelegateRemovedDuringANoticeIsSkipped)
{
    // d is built before victim, so it is registered first and destroys victim before victim's turn
    // comes.
    Destroyer d;
    std::unique_ptr<IMEDelegate> victim = std::make_unique<Recorder>("victim", &log);
    d.victim = &victim;
    IMEKeyboardNotificationInfo info;
    ime()->dispatchKeyboardWillShow(info);
    EXPECT_FALSE(victim);
    EXPECT_TRUE(log.empty());
}

} // namespace

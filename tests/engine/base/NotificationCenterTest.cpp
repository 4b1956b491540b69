/*
 * Exercises the process-wide __NotificationCenter. Observers register a selector for a name and an
 * optional sender, and a post calls the matching observers in registration order. Every call is
 * recorded in a shared log as an observer label and the object passed in, so each expectation
 * compares the whole sequence. The tests cover sender matching, duplicate registrations, removal,
 * and registrations changed from inside a post. Because the center outlives each test, TearDown
 * removes registrations before the observers and payloads are released.
 */
#include "engine/base/NotificationCenter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/AutoreleasePool.h"

namespace {

using engine::__NotificationCenter;
using engine::Ref;

// One delivery as the log records it, compared by observer label and object pointer.
struct Call
{
    std::string who;
    Ref* object;
    bool operator==(const Call& o) const { return who == o.who && object == o.object; }
};

std::ostream& operator<<(std::ostream& os, const Call& c)
{
    return os << c.who << "(" << c.object << ")";
}

// onNotice logs the call and then runs the optional then hook, so a test can act from inside a
// post; onOther logs with an ".other" suffix so expectations show which selector fired.
class Observer : public Ref
{
public:
    Observer(std::string who, std::vector<Call>* log)
        : who(std::move(who))
        , log(log)
    {
    }

    void onNotice(Ref* object)
    {
        log->push_back({who, object});
        if (then)
            then(object);
    }
    void onOther(Ref* object) { log->push_back({who + ".other", object}); }

    std::string who;
    std::vector<Call>* log;
    std::function<void(Ref*)> then;
};

class Payload : public Ref
{
};

class NotificationCenterTest : public ::testing::Test
{
protected:
    // Each removeObserver call takes out one match, so the loop repeats while a registration with
    // sender x or with no sender remains.
    void TearDown() override
    {
        // The center lives for the process: leave no observer pointing at a dead target.
        for (auto& [target, name] : registered)
            while (center->observerExisted(target, name, x) || center->observerExisted(target, name, nullptr))
                center->removeObserver(target, name);
        // Clearing the pool first drops the autoreleased references the center handed out, before
        // the test's own releases.
        engine::PoolManager::getInstance()->getCurrentPool()->clear();
        for (Observer* o : owned)
            o->release();
        x->release();
        y->release();
    }

    // Observers made here are owned by the fixture and released in TearDown.
    Observer* make(const std::string& who)
    {
        auto* o = new Observer(who, &log);
        owned.push_back(o);
        return o;
    }

    // The pair is recorded so TearDown can remove the registration; without a selector argument,
    // onNotice is used.
    void observe(Observer* o, const std::string& name, Ref* sender,
                 engine::SEL_CallFuncO selector = callfuncO_selector(Observer::onNotice))
    {
        center->addObserver(o, selector, name, sender);
        registered.emplace_back(o, name);
    }

    __NotificationCenter* center = __NotificationCenter::getInstance();
    std::vector<Call> log;
    std::vector<Observer*> owned;
    std::vector<std::pair<Observer*, std::string>> registered;
    // x and y only serve as distinct identities for the sender and for the posted object.
    Payload* x = new Payload();
    Payload* y = new Payload();
};

TEST_F(NotificationCenterTest, SenderMatching)
{
    Observer* a = make("A");
    Observer* b = make("B");
    observe(a, "EVENT", x);
    observe(b, "EVENT", nullptr);

    struct Case
    {
        const char* what;
        Ref* posted;
        std::vector<Call> expected;
    };
    // An observer bound to x is called only when x or no object is posted, and on a null post it
    // receives its own sender rather than null.
    const std::vector<Case> cases = {
        {"its own sender reaches both", x, {{"A", x}, {"B", x}}},
        {"another object reaches only the unbound observer", y, {{"B", y}}},
        {"no object reaches both; the bound one gets its sender", nullptr, {{"A", x}, {"B", nullptr}}},
    };
    for (const Case& c : cases) {
        log.clear();
        center->postNotification("EVENT", c.posted);
        EXPECT_EQ(log, c.expected) << c.what;
    }

    log.clear();
    // Posting by name alone behaves like posting a null object.
    center->postNotificationByName("EVENT");
    EXPECT_EQ(log, (std::vector<Call>{{"A", x}, {"B", nullptr}}));
}

TEST_F(NotificationCenterTest, NamesMatchExactlyAndUnobservedNamesDoNothing)
{
    Observer* a = make("A");
    observe(a, "Event", nullptr);
    // Names compare exactly: a different case, a trailing space and an unknown name all reach no
    // one.
    center->postNotification("event", x);
    center->postNotification("Event ", x);
    center->postNotification("NOBODY", x);
    EXPECT_TRUE(log.empty());
    center->postNotification("Event", x);
    EXPECT_EQ(log, (std::vector<Call>{{"A", x}}));
}

TEST_F(NotificationCenterTest, DuplicateRegistrationKeepsTheFirstSelector)
{
    Observer* a = make("A");
    observe(a, "EVENT", x);
    observe(a, "EVENT", x, callfuncO_selector(Observer::onOther)); // ignored
    EXPECT_TRUE(center->observerExisted(a, "EVENT", x));
    EXPECT_FALSE(center->observerExisted(a, "EVENT", y));

    center->postNotification("EVENT", x);
    EXPECT_EQ(log, (std::vector<Call>{{"A", x}})) << "called once, with the first selector";

    // A different sender is a registration of its own.
    observe(a, "EVENT", y, callfuncO_selector(Observer::onOther));
    log.clear();
    center->postNotification("EVENT", nullptr);
    // A null post reaches both registrations, each getting its own sender, in the order they were
    // added.
    EXPECT_EQ(log, (std::vector<Call>{{"A", x}, {"A.other", y}}));
}

TEST_F(NotificationCenterTest, RemoveObserverRemovesOnlyTheFirstMatchOfThatName)
{
    Observer* a = make("A");
    observe(a, "ONE", nullptr);
    observe(a, "TWO", nullptr);
    observe(a, "ONE", x, callfuncO_selector(Observer::onOther));

    // Only the first "ONE" registration (no sender, onNotice) goes; the later one with sender x
    // and onOther stays.
    center->removeObserver(a, "ONE");
    EXPECT_FALSE(center->observerExisted(a, "ONE", nullptr));
    EXPECT_TRUE(center->observerExisted(a, "ONE", x)) << "only the first match goes";
    EXPECT_TRUE(center->observerExisted(a, "TWO", nullptr));

    center->removeObserver(a, "ABSENT"); // nothing happens
    // Removing another observer's registration of the same name leaves a's untouched.
    center->removeObserver(make("stranger"), "TWO");
    EXPECT_TRUE(center->observerExisted(a, "TWO", nullptr));

    center->postNotification("ONE", x);
    center->postNotification("TWO", x);
    EXPECT_EQ(log, (std::vector<Call>{{"A.other", x}, {"A", x}}));
}

TEST_F(NotificationCenterTest, ObserverRemovingItselfDoesNotDisturbTheOthers)
{
    Observer* a = make("A");
    Observer* b = make("B");
    Observer* c = make("C");
    // b removes itself from inside its own call: a and c still get the first post, and the second
    // post skips b.
    b->then = [&](Ref*) { center->removeObserver(b, "EVENT"); };
    observe(a, "EVENT", nullptr);
    observe(b, "EVENT", nullptr);
    observe(c, "EVENT", nullptr);

    center->postNotification("EVENT", x);
    center->postNotification("EVENT", y);
    EXPECT_EQ(log, (std::vector<Call>{{"A", x}, {"B", x}, {"C", x}, {"A", y}, {"C", y}}));
}

TEST_F(NotificationCenterTest, ObserverRemovedDuringAPostIsSkippedForTheRestOfIt)
{
    // A tears down B (removes its observer, then B dies) from inside the post. Calling B
    // afterwards in the same post would touch a destroyed object.
    Observer* a = make("A");
    // b is made without the fixture's help because a's hook releases it, so TearDown must not
    // release it again.
    auto* b = new Observer("B", &log);
    Observer* c = make("C");
    observe(a, "EVENT", nullptr);
    center->addObserver(b, callfuncO_selector(Observer::onNotice), "EVENT", nullptr);
    observe(c, "EVENT", nullptr);
    // Removing and then destroying b while the post runs; C is still called afterwards and B never
    // is.
    a->then = [&](Ref*) {
        center->removeObserver(b, "EVENT");
        b->release();
        b = nullptr;
    };

    center->postNotification("EVENT", x);
    EXPECT_EQ(log, (std::vector<Call>{{"A", x}, {"C", x}}));
}

TEST_F(NotificationCenterTest, ObserverAddedDuringAPostWaitsForTheNextPost)
{
    Observer* a = make("A");
    Observer* late = make("late");
    // A registration made inside a post only takes effect from the next post.
    a->then = [&](Ref*) { observe(late, "EVENT", nullptr); };
    observe(a, "EVENT", nullptr);

    center->postNotification("EVENT", x);
    EXPECT_EQ(log, (std::vector<Call>{{"A", x}}));
    log.clear();
    center->postNotification("EVENT", y);
    EXPECT_EQ(log, (std::vector<Call>{{"A", y}, {"late", y}}));
}

TEST_F(NotificationCenterTest, NestedPostIsDeliveredCompletelyFirst)
{
    Observer* a = make("A");
    Observer* b = make("B");
    Observer* inner1 = make("inner1");
    Observer* inner2 = make("inner2");
    // The inner post reaches both of its observers before the outer post goes on to B.
    a->then = [&](Ref*) { center->postNotification("INNER", y); };
    observe(a, "OUTER", nullptr);
    observe(b, "OUTER", nullptr);
    observe(inner1, "INNER", nullptr);
    observe(inner2, "INNER", nullptr);

    center->postNotification("OUTER", x);
    EXPECT_EQ(log, (std::vector<Call>{{"A", x}, {"inner1", y}, {"inner2", y}, {"B", x}}));
}

TEST_F(NotificationCenterTest, RemovedObserverLivesUntilThePoolIsCleared)
{
    Observer* a = make("A");
    observe(a, "EVENT", nullptr);
    observe(a, "OTHER", nullptr);
    engine::PoolManager::getInstance()->getCurrentPool()->clear(); // the creation references

    a->then = [&](Ref*) { center->removeObserver(a, "EVENT"); };
    center->postNotification("EVENT", x);
    EXPECT_FALSE(center->observerExisted(a, "EVENT", nullptr));
    // Only the post's copy (autoreleased) still holds it; clearing frees it without trouble.
    engine::PoolManager::getInstance()->getCurrentPool()->clear();
    // EVENT now has no observer and OTHER is never posted, so the log keeps its single entry.
    center->postNotification("EVENT", x);
    EXPECT_EQ(log.size(), 1u);
}

} // namespace

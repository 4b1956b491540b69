#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/2d/Scene.h"
#include "engine/2d/events/EventKeyboard.h"
#include "engine/2d/text/Label.h"
#include "engine/base/Log.h"
#include "game/screens/Screens.h"
#include "tests/game/PlayFixture.h"
#include "tests/support/ReferenceImage.h"

namespace game_test {

// The game's screens run by the director from the title on: taps at nodes, the back key, the
// log kept for the complaints a missing file, frame or text leaves behind.
class TitleFixture : public PlayFixture
{
protected:
    void SetUp() override
    {
        lines().clear();
        PlayFixture::SetUp();
        // After the director is made: its console takes the log for itself.
        engine::setLogSink(&keepLine);
    }
    void TearDown() override
    {
        PlayFixture::TearDown();
        engine::setLogSink(nullptr);
    }

    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> kept;
        return kept;
    }
    static void keepLine(const char* line)
    {
        static std::mutex lock;
        std::lock_guard<std::mutex> guard(lock);
        lines().emplace_back(line);
    }
    static bool logged(const std::string& text)
    {
        for (const std::string& line : lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    static std::vector<std::string> complaints()
    {
        std::vector<std::string> bad;
        for (const std::string& line : lines()) {
            for (const char* word : {"not found", "cannot", "could not", "no sprite frame", "missing", "no frame",
                                     "fail"}) {
                if (line.find(word) != std::string::npos) {
                    bad.push_back(line);
                    break;
                }
            }
        }
        return bad;
    }

    // Runs the scene and lets it enter.
    void show(engine::Scene* next)
    {
        director->replaceScene(next);
        frames(2);
    }
    // The first layer of the running scene, as T (null when it is something else).
    template <typename T>
    T* running()
    {
        engine::Scene* s = director->getRunningScene();
        if (!s || s->getChildren().empty())
            return nullptr;
        return dynamic_cast<T*>(s->getChildren().at(0));
    }
    // The first node of type T under `root` (the running scene when null), depth first.
    template <typename T>
    T* find(engine::Node* root = nullptr, const std::function<bool(T*)>& accept = nullptr)
    {
        if (!root)
            root = director->getRunningScene();
        if (!root)
            return nullptr;
        if (auto* t = dynamic_cast<T*>(root))
            if (!accept || accept(t))
                return t;
        for (engine::Node* child : root->getChildren())
            if (T* t = find<T>(child, accept))
                return t;
        return nullptr;
    }
    // Every label text under a node.
    static std::vector<std::string> texts(engine::Node* node)
    {
        std::vector<std::string> out;
        if (auto* label = dynamic_cast<engine::Label*>(node))
            out.push_back(label->getString());
        for (engine::Node* child : node->getChildren())
            for (const std::string& t : texts(child))
                out.push_back(t);
        return out;
    }
    // The centre of a node in the scene, in design points.
    static engine::Point centreOf(engine::Node* node)
    {
        const engine::Size size = node->getContentSize();
        return node->convertToWorldSpace(engine::Point(size.width / 2, size.height / 2));
    }
    void tapNode(engine::Node* node)
    {
        ASSERT_NE(node, nullptr);
        tap({centreOf(node)});
    }
    // The phone's back key: pressed and released.
    void pressBack()
    {
        engine::EventKeyboard down(engine::EventKeyboard::KeyCode::KEY_BACK, true);
        director->getEventDispatcher()->dispatchEvent(&down);
        engine::EventKeyboard up(engine::EventKeyboard::KeyCode::KEY_BACK, false);
        director->getEventDispatcher()->dispatchEvent(&up);
    }
    // The next frame compared with a committed reference.
    ::testing::AssertionResult frameMatches(const std::string& name)
    {
        view->setFrameCaptureEnabled(true);
        frames(1);
        view->setFrameCaptureEnabled(false);
        return engine_test::matchesReference("tests/game/references/" + name + ".png", view->capturedFrame(),
                                             view->capturedWidth(), view->capturedHeight());
    }
};

} // namespace game_test

/*
 * Loads the achievement list from AchievementCfg.plist into one lazily made instance. Each entry
 * is marked locked or earned from its user-default flag, stored under the id plus "achievement".
 * check grants at most one entry for a finished run, writes its flag and reports it through
 * onGranted; showBoard only forwards to onShowBoard. Both callbacks are copied from file-level
 * defaults that setDefaultAnnouncements sets, so they carry over to an instance made again after
 * destroyInstance.
 */
#include "game/achievements/AchievementMgr.h"

#include <cstdlib>
#include <utility>

#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/UserDefault.h"
#include "game/state/LocalizedStrings.h"

namespace {

// Made by getInstance on first use and again after destroyInstance; a pointer obtained before
// destroyInstance no longer refers to a live manager.
AchievementMgr* s_instance = nullptr;
std::function<void(const AchievementMgr::AchmtInfo&)> s_defaultGranted;
std::function<void()> s_defaultShowBoard;

// A missing key gives an empty string; a present value is read through asString.
std::string textOf(const engine::ValueMap& entry, const char* key)
{
    auto it = entry.find(key);
    return it == entry.end() ? std::string() : it->second.asString();
}

// An id "3" is stored under "3achievement".
std::string earnedKey(const std::string& id)
{
    return id + "achievement";
}

} // namespace

AchievementMgr* AchievementMgr::getInstance()
{
    if (!s_instance)
        s_instance = new AchievementMgr();
    return s_instance;
}

void AchievementMgr::destroyInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

void AchievementMgr::setDefaultAnnouncements(std::function<void(const AchmtInfo&)> granted,
                                             std::function<void()> showBoard)
{
    s_defaultGranted = std::move(granted);
    s_defaultShowBoard = std::move(showBoard);
    // The live instance is updated too, so new callbacks take effect without recreating it.
    if (s_instance) {
        s_instance->onGranted = s_defaultGranted;
        s_instance->onShowBoard = s_defaultShowBoard;
    }
}

AchievementMgr::AchievementMgr()
    : onGranted(s_defaultGranted)
    , onShowBoard(s_defaultShowBoard)
{
    boardTitle = LocalizedStrings::getInstance()->getString("AchievementBoardTittle");
    detailTitle = LocalizedStrings::getInstance()->getString("AchievementDetailTittle");

    engine::FileUtils* files = engine::FileUtils::getInstance();
    // With no FileUtils the map is empty, so the missing-list branch below logs and leaves the
    // list empty.
    const engine::ValueMap cfg = files ? files->getValueMapFromFile("AchievementCfg.plist") : engine::ValueMap();
    auto list = cfg.find("Achievements");
    // With no list, check finds nothing and returns false for every run.
    if (list == cfg.end() || list->second.getType() != engine::Value::Type::VECTOR) {
        engine::log("AchievementMgr: AchievementCfg.plist has no \"Achievements\" list");
        return;
    }
    engine::UserDefault* defaults = engine::UserDefault::getInstance();
    for (const engine::Value& v : list->second.asValueVector()) {
        // Non-map entries are skipped; the rest keep their order in the file, which check scans in
        // reverse.
        if (v.getType() != engine::Value::Type::MAP)
            continue;
        const engine::ValueMap& e = v.asValueMap();
        AchmtInfo info;
        info.id = textOf(e, "id");
        info.mode = textOf(e, "mode");
        info.name_cn = textOf(e, "name_cn");
        info.name_en = textOf(e, "name_en");
        info.description_cn = textOf(e, "description_cn");
        info.description_en = textOf(e, "description_en");
        info.res_name = textOf(e, "res_name");
        // Read through its text: 0 when it is not a number.
        info.condition = std::atoi(textOf(e, "condition").c_str());
        // The default of true means an id that has never been stored counts as locked.
        info.locked = defaults->getBoolForKey(earnedKey(info.id).c_str(), true);
        achievements.push_back(info);
    }
}

bool AchievementMgr::check(const char* modeId, int seconds)
{
    if (!modeId)
        return false;
    // With conditions 30, 60 and 120 for a mode and seconds 90, the scan skips 120 and grants 60
    // if it is still locked. 30 stays locked until a later call.
    for (auto it = achievements.rbegin(); it != achievements.rend(); ++it) {
        if (it->mode != modeId || it->condition > seconds || !it->locked)
            continue;
        engine::UserDefault* defaults = engine::UserDefault::getInstance();
        // The flag is written and flushed before the announcement, so the store already holds the
        // grant when onGranted runs.
        defaults->setBoolForKey(earnedKey(it->id).c_str(), false);
        defaults->flush();
        it->locked = false;
        if (onGranted)
            onGranted(*it);
        return true;
    }
    return false;
}

void AchievementMgr::showBoard()
{
    if (onShowBoard)
        onShowBoard();
}

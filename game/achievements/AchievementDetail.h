#pragma once

#include <string>

#include "engine/2d/Layer.h"
#include "engine/base/Geometry.h"
#include "game/achievements/AchievementMgr.h"

// One achievement on its own: the badge, the name, and what to do while it is locked or a
// SHARE button once it is earned. Lives in the achievement board.
class AchievementDetail : public engine::Layer
{
public:
    // `showTitle` asks for a title of its own; the board never does, and this layout has none.
    static AchievementDetail* create(AchievementMgr::AchmtInfo info, bool showTitle);
    using engine::Layer::init;
    virtual bool init(const AchievementMgr::AchmtInfo& info, bool showTitle);

    // The SHARE button: a screenshot of the screen, then the share sheet with the name.
    void share(engine::Ref* sender);

    // The SHARE button's tag, to find it.
    static constexpr int kShareMenuTag = 20;

    std::string id;
    std::string mode;
    std::string name_cn;
    std::string name_en;
    std::string description_cn;
    std::string description_en;
    std::string res_name;
    bool locked = true;
    int condition = 0;
    engine::Size visibleSize;

private:
    void shareStep(engine::Node* overlay);
};

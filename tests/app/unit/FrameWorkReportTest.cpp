#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/FrameWorkReport.h"

namespace {

TEST(FrameWorkReport, EachRunOfFramesGivesItsOwnLongestWorkOnce)
{
    struct Case
    {
        int frames;
        std::vector<double> works; // seconds, one per frame
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {3, {0.001, 0.004, 0.002}, {"frame-work-ns: 2 max-us: 4000"}},
        // The next run starts afresh: a long frame is not carried over.
        {2, {0.060, 0.001, 0.002, 0.0015}, {"frame-work-ns: 1 max-us: 60000", "frame-work-ns: 3 max-us: 2000"}},
        // An unfinished run says nothing yet.
        {4, {0.5, 0.5, 0.5}, {}},
        {1, {0.0000004, 0.0123456}, {"frame-work-ns: 0 max-us: 0", "frame-work-ns: 1 max-us: 12346"}},
    };
    for (const Case& c : cases) {
        FrameWorkReport report(c.frames);
        std::vector<std::string> lines;
        for (size_t i = 0; i < c.works.size(); ++i) {
            std::string line;
            if (report.add(c.works[i], static_cast<long long>(i), &line))
                lines.push_back(line);
        }
        EXPECT_EQ(lines, c.lines) << "runs of " << c.frames;
    }
}

} // namespace

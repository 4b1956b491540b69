#pragma once

// The web addresses the game opens or shares. They are placeholders of ours until the game
// has real pages; only http and https links can be opened on this platform.
namespace GameLinks {

// The game's own page in the app store.
constexpr const char* kStorePage = "https://example.com/lineheroes";
// A short link to the same page, for posts to the chat app's timeline.
constexpr const char* kShortLink = "https://example.com/lineheroes/cn";
// The maker's page in the app store, listing all its games.
constexpr const char* kDeveloperPage = "https://example.com/lineheroes/developer";
// The maker's pages to follow: a microblog for Chinese players, a social profile for the rest.
constexpr const char* kMicroblogPage = "https://example.com/lineheroes/follow/microblog";
constexpr const char* kSocialProfile = "https://example.com/lineheroes/follow/profile";

} // namespace GameLinks

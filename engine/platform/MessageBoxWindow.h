#pragma once

namespace engine {

// The message box program: the game's executable started again with kArgument shows one box
// and ends when its button is pressed (or Return, Escape, or its window is closed). It is a new
// program, not a copy of the game, so no lock another of the game's threads held can hang it.
//
//   <program> --message-box <parent pid> <x> <y> <width> <height>
//
// The place is the game window's (a width of 0: none known), which the box sits over and is no
// wider than. The title, the message and the button's words come on standard input, each ended
// by a NUL byte; nothing else is read. The box ends with its parent.
class MessageBoxWindow
{
public:
    static const char* const kArgument;
    // The most bytes read from standard input: far beyond any message of the game.
    static constexpr int kMaxInputBytes = 64 * 1024;

    // Whether argv asks for a box (kArgument first).
    static bool wanted(int argc, char** argv);
    // Shows the box; the process's exit status: 0 once it was answered, 2 for bad arguments,
    // 1 when no box could be shown.
    static int run(int argc, char** argv);
};

} // namespace engine

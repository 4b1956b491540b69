#pragma once

#include <string>
#include <vector>

// For tests: a script of input steps that plays the game unattended, one step per line.
// '#' starts a comment; texts with spaces are written in double quotes (\" and \\ inside).
//
//   tap X Y                      a finger down and up at a point in design coordinates
//   tap item TAG [in CLASS]      the visible, enabled menu item with that tag (under the first
//                                node of CLASS), once there is one
//   tap node CLASS               the centre of the first visible node of CLASS, once there is one
//   key back | key return        the back key (Escape), or Return into the focused text field
//   dismiss CLASS                the back key if a visible node of CLASS is up (a pop-up that
//                                may or may not come), else nothing
//   text "TEXT"                  typed into the text field that has the keyboard
//   wait node CLASS [SECONDS]    until the running scene holds a visible node of CLASS
//   wait gone CLASS [SECONDS]    until it holds none
//   wait label "TEXT" [SECONDS]  until a visible label's text contains TEXT
//   wait log "TEXT" [SECONDS]    until a log line written after the previous step contains TEXT
//   wait frames N                N frames
//   timeout SECONDS              the limit of later waits (30 s at first)
//   autoplay on|off|host|guest   jump the own heroes over coming blocks (host, guest: only
//                                on that side of a match)
//   window hide|show             the window is minimised (the app goes to the background, its
//                                frames stop) or restored
//   echo "TEXT"                  writes "script: TEXT" to the log
//   quit                         ends the game (so does the end of the script)
//
// Seconds count frames of the game's clock (60 a second). CLASS is a class name, with or
// without its namespaces.
class InputScript
{
public:
    struct Step
    {
        enum class Kind
        {
            Tap,
            TapItem,
            TapNode,
            KeyBack,
            KeyReturn,
            Dismiss,
            Text,
            WaitNode,
            WaitGone,
            WaitLabel,
            WaitLog,
            WaitFrames,
            Timeout,
            Autoplay,
            Window,
            Echo,
            Quit,
        };
        enum class Autoplay
        {
            Off,
            On,
            Host,
            Guest,
        };

        Kind kind = Kind::Quit;
        int line = 0;        // 1-based line in the script
        std::string source;  // the line as written
        float x = 0, y = 0;  // Tap
        int tag = 0;         // TapItem
        std::string name;    // the class of TapItem (scope), TapNode, Dismiss, WaitNode, WaitGone
        std::string text;    // Text, WaitLabel, WaitLog, Echo
        double seconds = -1; // the wait's own limit, -1: the script's; Timeout: the new limit
        long frames = 0;     // WaitFrames
        Autoplay autoplay = Autoplay::Off;
        bool hide = false; // Window
    };

    // Parses a whole script; false with "line N: reason" for the first line it cannot read.
    static bool parse(const std::string& text, std::vector<Step>* steps, std::string* error);
    // Reads and parses a file; the error names the file.
    static bool load(const std::string& path, std::vector<Step>* steps, std::string* error);
};

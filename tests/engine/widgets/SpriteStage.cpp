// The sprite tests' stage (a director on a headless GL view) serves the widget tests too.
#include "tests/engine/2d/SpriteTestSupport.cpp"

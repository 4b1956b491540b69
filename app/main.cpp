#include "engine/base/Log.h"

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    engine::log("starting");
    return 0;
}

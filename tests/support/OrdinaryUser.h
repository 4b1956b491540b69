#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace engine_test {

// Tests run as root in CI, where no permission stops anything. An ordinary user stands for the
// player there: nobody (65534) under root, this user otherwise.
uid_t ordinaryUid();

// Runs `body` in a forked child working in `directory` with an ordinary user's rights: root
// becomes ordinaryUid() first (the directory's parents need not be open to it, as paths relative
// to the working directory do not pass through them). Body's result as the child's exit status,
// or -1 when the child could not get there.
int runAsOrdinaryUserIn(const std::string& directory, const std::function<int()>& body);

} // namespace engine_test

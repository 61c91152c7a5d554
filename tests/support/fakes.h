#pragma once
// The fake outside programs of tests/fakes, put first on the search path.
#include <string>

namespace studio::testing {

class Sandbox;

// The folder the programs are built into (build/bin).
std::string binDir();
// The folder the fake programs are built into.
std::string fakesDir();
// Makes a folder in the sandbox holding the named fakes and puts it first on
// PATH for the rest of the sandbox's life; returns the folder.
std::string fakesOnPath(Sandbox& sb, std::initializer_list<const char*> names);

}  // namespace studio::testing

#pragma once
// The ffmpeg inputs of one filter graph while it is being built.
//
// Every stage of the graph builder (clips, scene-layout sources, dot-veil
// frames, overlays and their masks, layers, audio items) appends its inputs
// here and refers to input k as "[k:v]" or "[k:a]" in its chains. An input's
// number is taken at the moment its arguments are appended, so numbers and
// positions in the argument list always agree.
#include <initializer_list>
#include <string>
#include <vector>

namespace studio {

struct InputList {
    std::vector<std::string> args;  // the input arguments ("-ss" ... "-i" path), in number order
    int next = 0;                   // the number the next input takes

    // Appends one input's arguments (ending in "-i" and its path) and
    // returns the number that input gets.
    int add(std::initializer_list<std::string> input) {
        args.insert(args.end(), input);
        return next++;
    }
    int add(const std::vector<std::string>& input) {
        args.insert(args.end(), input.begin(), input.end());
        return next++;
    }
};

}  // namespace studio

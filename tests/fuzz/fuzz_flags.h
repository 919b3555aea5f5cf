#pragma once
// Default flags of the fuzzing engine chosen by a target itself, from LLVMFuzzerInitialize:
// each "-name=value" is added to the command line unless the caller gave "-name=" already.
#include <cstring>
#include <string>
#include <vector>

namespace ktfuzz {

inline void add_default_flags(int* argc, char*** argv, const std::vector<std::string>& defaults) {
    static std::vector<std::string> added;
    static std::vector<char*> args;
    args.assign(*argv, *argv + *argc);
    for (const std::string& flag : defaults) {
        const std::string name = flag.substr(0, flag.find('=') + 1);
        bool given = false;
        for (int i = 1; i < *argc; ++i) given = given || std::strncmp((*argv)[i], name.c_str(), name.size()) == 0;
        if (!given) added.push_back(flag);
    }
    for (std::string& flag : added) args.push_back(flag.data());
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size() - 1);
    *argv = args.data();
}

}  // namespace ktfuzz

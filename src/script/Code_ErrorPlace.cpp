// The code-name to file-and-line table of the running game.
#include "script/Code_ErrorPlace.h"

#include <string>
#include <unordered_map>

namespace {

struct Place {
    std::string file;
    int32_t firstLine;
};

std::unordered_map<std::string, Place>& Places() {
    static std::unordered_map<std::string, Place> places;
    return places;
}

}  // namespace

void Code_ErrorPlace_Set(const char* codeName, const char* file, int32_t firstLine) {
    if (codeName == nullptr || *codeName == 0 || file == nullptr || *file == 0) return;
    Places()[codeName] = {file, firstLine};
}

bool Code_ErrorPlace_Find(const char* codeName, const char** file, int32_t* firstLine) {
    if (codeName == nullptr || Places().empty()) return false;
    const auto it = Places().find(codeName);
    if (it == Places().end()) return false;
    if (file != nullptr) *file = it->second.file.c_str();
    if (firstLine != nullptr) *firstLine = it->second.firstLine;
    return true;
}

int32_t Code_ErrorPlace_Count() { return static_cast<int32_t>(Places().size()); }

void Code_ErrorPlace_Clear() {
    // Swapped out, so the table's memory goes with it.
    std::unordered_map<std::string, Place>().swap(Places());
}

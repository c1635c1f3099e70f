// The code-name to file-and-line table of the running game.
#include "script/Code_ErrorPlace.h"
#include "script/Script_State.h"

#include <string>
#include <unordered_map>

// The table behind Script_State.error.places.
class CodeErrorPlaces {
public:
    struct Place {
        std::string file;
        int32_t firstLine;
    };
    std::unordered_map<std::string, Place> byName;
};

namespace {

CodeErrorPlaces*& State() { return Script_State.error.places; }

}  // namespace

void Code_ErrorPlace_Set(const char* codeName, const char* file, int32_t firstLine) {
    if (codeName == nullptr || *codeName == 0 || file == nullptr || *file == 0) return;
    if (State() == nullptr) State() = new CodeErrorPlaces();
    State()->byName[codeName] = {file, firstLine};
}

bool Code_ErrorPlace_Find(const char* codeName, const char** file, int32_t* firstLine) {
    if (codeName == nullptr || State() == nullptr) return false;
    const auto it = State()->byName.find(codeName);
    if (it == State()->byName.end()) return false;
    if (file != nullptr) *file = it->second.file.c_str();
    if (firstLine != nullptr) *firstLine = it->second.firstLine;
    return true;
}

int32_t Code_ErrorPlace_Count() { return State() != nullptr ? static_cast<int32_t>(State()->byName.size()) : 0; }

void Code_ErrorPlace_Clear() {
    delete State();
    State() = nullptr;
}

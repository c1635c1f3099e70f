// Names read and never assigned; see PackNames.h.
#include "PackNames.h"

#include "script/Code.h"
#include "script/Code_ErrorHint.h"
#include "script/Code_Function.h"
#include "script/Code_Lexer.h"
#include "script/Code_Node.h"
#include "script/Code_Parser.h"
#include "script/Code_Symbols.h"
#include "script/Code_Variable.h"
#include "script/Script_State.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr int32_t kFirstUserVariable = 100000;

struct Piece {
    const std::string* source;
    const PackCodeAt* at;
};

// Where a name is first read: the piece and the byte in its source.
struct Read {
    size_t piece;
    int32_t position;
};

class NameUses {
public:
    explicit NameUses(const std::vector<Piece>& pieces) : m_pieces(pieces) {}

    // The uses in one statement, walked without recursion (a chain of
    // operators may be as long as the code).
    void Statement(size_t piece, const Code_Node* statement) {
        std::vector<const Code_Node*> work{statement};
        while (!work.empty()) {
            const Code_Node* node = work.back();
            work.pop_back();
            const int32_t first = Visit(piece, node);
            for (int32_t i = node->childCount - 1; i >= first; --i) work.push_back(&node->children[i]);
        }
    }

    bool Dynamic() const { return m_dynamic; }
    bool Assigned(int32_t id) const { return m_assigned.count(id) != 0; }
    const std::unordered_map<int32_t, Read>& Reads() const { return m_reads; }

private:
    // What the node itself does with names; answers the first child still
    // to walk as an expression.
    int32_t Visit(size_t piece, const Code_Node* node) {
        switch (node->kind) {
            case NODE_ASSIGN: {
                const Code_Node& target = node->children[0];
                m_assigned.insert(target.type);
                if (node->type != TOKEN_ASSIGN) Note(piece, target);
                // The target's instance and indices are read; then the value.
                for (int32_t i = 0; i < target.childCount; ++i) Statement(piece, &target.children[i]);
                return 1;
            }
            case NODE_VARIABLE:
            case NODE_SIMPLE_VARIABLE: Note(piece, *node); return 0;
            case NODE_VAR:
            case NODE_GLOBALVAR:
                for (int32_t i = 0; i < node->childCount; ++i) m_assigned.insert(node->children[i].type);
                return node->childCount;
            case NODE_CALL: SetByName(node); return 0;
            default: return 0;
        }
    }

    // variable_global_set, variable_local_array_set, ...: the first
    // argument names the variable.
    void SetByName(const Code_Node* call) {
        const char* name = nullptr;
        if (call->type >= kFirstUserVariable || !Code_Function_GetInfo(call->type, &name, nullptr, nullptr)) return;
        const size_t n = name != nullptr ? std::strlen(name) : 0;
        if (n < 13 || std::strncmp(name, "variable_", 9) != 0 || std::strcmp(name + n - 4, "_set") != 0) return;
        const Code_Node* arg = call->childCount > 0 ? &call->children[0] : nullptr;
        if (arg == nullptr || arg->kind != NODE_CONSTANT || arg->value.Kind() != VALUE_STRING) {
            m_dynamic = true;
            return;
        }
        const int32_t id = Code_Variable_Find(arg->value.text != nullptr ? arg->value.text : "");
        if (id >= 0) m_assigned.insert(id);
    }

    void Note(size_t piece, const Code_Node& variable) {
        if (variable.type < kFirstUserVariable) return;  // a built-in always has a value
        const auto [it, added] = m_reads.emplace(variable.type, Read{piece, variable.position});
        if (!added && Before(Read{piece, variable.position}, it->second)) it->second = Read{piece, variable.position};
    }

    bool Before(const Read& a, const Read& b) const {
        const PackCodeAt& x = *m_pieces[a.piece].at;
        const PackCodeAt& y = *m_pieces[b.piece].at;
        if (x.file != y.file) return x.file < y.file;
        if (x.line != y.line) return x.line < y.line;
        return a.position < b.position;
    }

    const std::vector<Piece>& m_pieces;
    std::unordered_set<int32_t> m_assigned;
    std::unordered_map<int32_t, Read> m_reads;
    bool m_dynamic = false;
};

// The statements of one piece, one at a time; false when it does not
// compile (the pack reports that itself).
bool Scan(size_t index, const Piece& piece, NameUses* uses) {
    CCode code(piece.source->c_str(), false);
    Code_SymbolList symbols{};
    bool ok = Code_Phase2_Symbols(&code, &symbols);
    if (ok) {
        Code_Node root{};
        Code_ProgramParser parser(&code, &symbols, &root);
        Code_Node statement{};
        while (parser.More()) {
            Code_NodeInit(&statement, parser.Position());
            if (!parser.Parse(&statement)) break;
            uses->Statement(index, &statement);
        }
        Code_FreeTree(&statement, false);
        Code_FreeTree(&root, false);
        ok = !Script_State.error.recorded;
    }
    Code_Phase2_FreeSymbols(&symbols);
    Script_State.error.recorded = false;
    return ok;
}

// Line (the file's) and column (from 1) of a byte of a piece.
struct Where {
    int32_t line, column;
};
Where PlaceOf(const Piece& piece, int32_t position) {
    const std::string& text = *piece.source;
    const size_t end = std::min(size_t(std::max(position, 0)), text.size());
    Where w{piece.at->line, 1};
    for (size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++w.line;
            w.column = 1;
        } else if (text[i] != '\r') {
            ++w.column;
        }
    }
    return w;
}

std::vector<std::string> ResourceNames(const PackGame& g) {
    std::vector<std::string> names;
    auto add = [&names](const auto& list) {
        for (const auto& r : list) names.push_back(r.name);
    };
    add(g.objects), add(g.sprites), add(g.sounds), add(g.backgrounds), add(g.paths), add(g.fonts);
    add(g.timelines), add(g.scripts), add(g.rooms), add(g.shaders);
    return names;
}

}  // namespace

std::vector<std::string> Pack_UnassignedNames(const PackGame& game) {
    std::vector<Piece> pieces;
    Pack_EachCode(game, [&pieces](const std::string& source, const PackCodeAt& at) { pieces.push_back({&source, &at}); });
    NameUses uses(pieces);
    for (size_t i = 0; i < pieces.size(); ++i)
        if (!Scan(i, pieces[i], &uses)) return {};
    if (uses.Dynamic()) return {};

    // What the names might have been meant as: the names the game assigns,
    // its resources and the built-in variables.
    std::vector<std::string> known = ResourceNames(game);
    const std::unordered_set<std::string> resources(known.begin(), known.end());
    for (int32_t i = 0; i < Code_Variable_Count(); ++i) {
        const int32_t id = kFirstUserVariable + i;
        if (uses.Assigned(id)) known.push_back(Code_Variable_Name(id));
    }
    for (int32_t i = 0; i < Script_State.tables.builtInCount; ++i)
        if (const char* name = Code_Variable_Name(i)) known.push_back(name);
    std::vector<const char*> knownNames;
    for (const std::string& k : known) knownNames.push_back(k.c_str());

    std::multimap<std::pair<std::string, int32_t>, std::string> found;  // by file and line
    for (const auto& [id, read] : uses.Reads()) {
        if (uses.Assigned(id)) continue;
        const char* name = Code_Variable_Name(id);
        // A resource's name the code cannot use as a value (a shader's) is
        // still the author's own name.
        if (resources.count(name) != 0) continue;
        const Piece& piece = pieces[read.piece];
        const Where w = PlaceOf(piece, read.position);
        std::string text = piece.at->file + ":" + std::to_string(w.line) + ":" + std::to_string(w.column) + ": " +
                           name + " is read but nothing in the game assigns it, so it reads 0 (an error with "
                           "undefined_error = 1)";
        char nearest[256];
        if (Code_ErrorHint_NearestNames(name, knownNames.data(), int32_t(knownNames.size()), 3, nearest, sizeof nearest))
            text += "; did you mean " + std::string(nearest) + "?";
        found.emplace(std::make_pair(piece.at->file, w.line), std::move(text));
    }
    std::vector<std::string> warnings;
    for (auto& [key, text] : found) warnings.push_back(std::move(text));
    return warnings;
}

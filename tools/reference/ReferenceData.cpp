// Reading the reference files and checking them against the engine's tables;
// see Reference.h for the format.
#include "Reference.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

// Turns reference files, families and examples into one RefData and compares that with the
// built-ins the engine registers. Reference_Read finds the files and hands their text to the
// parsers, which append entries and put what is wrong in the shared problems list instead of
// stopping, so one run reports as much as it can. Reference_Check starts from that list and adds
// the mismatches with the registered tables. The kinds table here decides which kind words the
// header parser accepts.
const std::vector<RefKind>& Reference_Kinds() {
    // Built on the first call and kept for the life of the program, so callers may hold the
    // reference. A kind word missing from this table is reported as unknown when a header uses it,
    // so a new kind starts with a row here.
    static const std::vector<RefKind> kinds = {
        {"none", "gives 0: the call has nothing to say (results only)"},
        {"real", "a number"},
        {"int", "a whole number (a count, an index, a constant such as `fa_left`)"},
        {"bool", "true (1) or false (0)"},
        {"string", "text"},
        {"any", "a number or a text"},
        {"array", "an array"},
        {"colour", "a colour, 0xBBGGRR (`c_red` is 255)"},
        {"alpha", "opacity from 0 (invisible) to 1 (opaque)"},
        {"degrees", "an angle in degrees, counter-clockwise on screen: 0 right, 90 up"},
        {"radians", "an angle in radians"},
        {"datetime", "a date and time: days since 30 December 1899, the fraction the time of day"},
        {"key", "a key code: `vk_left`, `ord(\"A\")`, ..."},
        {"instance", "an instance id, an object (its instances) or `self`, `other`, `all`, `noone`"},
        {"object", "an object"},
        {"sprite", "a sprite"},
        {"background", "a background"},
        {"sound", "a sound resource"},
        {"font", "a font"},
        {"path", "a path"},
        {"script", "a script"},
        {"room", "a room"},
        {"timeline", "a time line"},
        {"resource", "a resource of any kind"},
        {"surface", "a surface id"},
        {"texture", "a texture id"},
        {"ds_list", "a list id"},
        {"ds_map", "a map id"},
        {"ds_grid", "a grid id"},
        {"ds_stack", "a stack id"},
        {"ds_queue", "a queue id"},
        {"ds_priority", "a priority queue id"},
        {"buffer", "a buffer id"},
        {"textfile", "a text file's number, 1-31, from a file_text_open_ function"},
        {"binfile", "a binary file's number, 1-31, from file_bin_open"},
        {"shader", "a shader"},
        {"voice", "a playing sound of the audio engine, as audio_play_sound gives (ids from 200000); where a sound resource is given instead, every voice of it"},
        {"audio_emitter", "an audio emitter id"},
        {"fixture", "a physics fixture id"},
        {"joint", "a physics joint id"},
        {"socket", "a network socket or server id, 0-63"},
        {"part_system", "a particle system id"},
        {"part_type", "a particle type id"},
        {"mp_grid", "a motion-planning grid id"},
        {"vbuffer", "a vertex buffer id"},
        {"vformat", "a vertex format id"},
    };
    return kinds;
}

namespace {

// Strips blanks and tabs, not line ends; the callers that split text into rows take off a trailing
// carriage return themselves. Text of nothing but blanks gives an empty string.
std::string Trim(const std::string& s) {
    const size_t from = s.find_first_not_of(" \t");
    if (from == std::string::npos) return "";
    return s.substr(from, s.find_last_not_of(" \t") - from + 1);
}

bool IsName(const std::string& s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Accepts an optional minus and at least one digit: "-1" and "0" pass, while "-" and the empty
// string do not, because from then equals the size.
bool IsWhole(const std::string& s) {
    const size_t from = !s.empty() && s[0] == '-' ? 1 : 0;
    return from < s.size() && s.find_first_not_of("0123456789", from) == std::string::npos;
}

bool IsKind(const std::string& word) {
    for (const RefKind& k : Reference_Kinds())
        if (word == k.word) return true;
    return false;
}

// Parses one reference file. It holds references to the caller's strings, so it must not outlive
// the call that made it. The line number is advanced by Run and used by Problem, which ties a
// message to the row being read.
struct Parser {
    const std::string& file;
    const std::string* source;
    RefData* data;
    int line = 0;

    void Problem(const std::string& what) const { data->problems.push_back(file + ":" + std::to_string(line) + ": " + what); }

    // Looks for the name with its quotes, so that "draw_text" is not taken as found where the
    // source holds just "draw_text_ext". Without source text the check is skipped and the entry
    // counts as placed.
    bool Placed(const std::string& name) const {
        return source == nullptr || source->find("\"" + name + "\"") != std::string::npos;
    }

    // A result may also be the number the call always gives ("-1").
    std::string Kind(const std::string& word, bool result) {
        // A whole number or "none" passes as a result but not as the kind of an argument or
        // variable. An unknown word is reported and still returned, so the entry is kept and is
        // not reported a second time as missing.
        if (!(result && IsWhole(word)) && (!IsKind(word) || (word == "none" && !result))) Problem("unknown kind \"" + word + "\"");
        return word;
    }

    // "x, y: real, [total, decimals: int], value: any..." into arguments and
    // the call text "x, y, [total, decimals], value...".
    bool Arguments(const std::string& text, RefFunction* f) {
        // Built along with the arguments, so brackets, commas and dots follow the header while
        // blanks are made uniform. "x, y: real, [total, decimals: int]" gives "x, y, [total,
        // decimals]".
        std::string call;
        // Holds indexes into f->args. In "x, y: real" x waits here as 0 until y brings "real",
        // which is then copied back to it.
        std::vector<size_t> untyped;  // arguments waiting for a kind
        bool inOptional = false;
        size_t at = 0;
        while (at < text.size()) {
            size_t comma = text.find(',', at);
            if (comma == std::string::npos) comma = text.size();
            std::string piece = Trim(text.substr(at, comma - at));
            // Steps past the comma. For the last piece comma is the text's size, so this ends the
            // loop. An empty argument list does not enter the loop at all and is accepted.
            at = comma + 1;
            RefArg arg;
            // The bracket belongs to the first optional argument's piece and is cut off before the
            // name is read. The separator goes in front of it, giving ", [" or just "[" when
            // nothing precedes it. A second opening bracket before the first closes makes the
            // header invalid.
            if (!piece.empty() && piece[0] == '[') {
                if (inOptional) return false;
                inOptional = true;
                piece = Trim(piece.substr(1));
                call += call.empty() ? "[" : ", [";
            } else if (!call.empty()) {
                call += ", ";
            }
            bool closes = false;
            // Tested after the opening bracket is gone, so "[total: int]" can open and close
            // within a single piece. The flag delays the closing until the argument itself has
            // been marked optional and added to the call text.
            if (!piece.empty() && piece.back() == ']') {
                if (!inOptional) return false;
                closes = true;
                piece = Trim(piece.substr(0, piece.size() - 1));
            }
            arg.optional = inOptional;
            const size_t colon = piece.find(':');
            // Without a colon the position is npos, and substr then takes the whole piece as the
            // name.
            arg.name = Trim(piece.substr(0, colon));
            if (!IsName(arg.name)) return false;
            call += arg.name;
            if (colon != std::string::npos) {
                std::string kind = Trim(piece.substr(colon + 1));
                // "any..." becomes the kind "any" with repeated set, and the call text shows the
                // dots after the name, as in "value...". The size test leaves a bare "..." alone,
                // so it is reported as an unknown kind and not cut down to an empty one.
                if (kind.size() > 3 && kind.compare(kind.size() - 3, 3, "...") == 0) {
                    arg.repeated = true;
                    kind.resize(kind.size() - 3);
                    call += "...";
                }
                arg.kind = Kind(kind, false);
                for (size_t u : untyped) f->args[u].kind = arg.kind;
                untyped.clear();
            } else {
                // The argument is pushed just below, so the present size is the index it will get.
                untyped.push_back(f->args.size());
            }
            f->args.push_back(arg);
            if (closes) {
                call += "]";
                inOptional = false;
            }
        }
        // A bracket left open, or trailing arguments that no later kind covers, as in "x: real,
        // y", make the whole header invalid.
        if (inOptional || !untyped.empty()) return false;
        f->call = call;
        return true;
    }

    // Splits NAME(ARGUMENTS) -> KIND at the first "(" and the last ")", and looks for the arrow
    // after that. Nothing but blanks may stand between the bracket and the arrow. False means the
    // header's form is wrong and the caller reports it; an unknown kind is reported on the way and
    // does not fail the header.
    bool Function(const std::string& header, RefFunction* f) {
        const size_t open = header.find('('), close = header.rfind(')');
        const size_t arrow = header.find("->", close == std::string::npos ? 0 : close);
        if (close == std::string::npos || close < open || arrow == std::string::npos) return false;
        if (!Trim(header.substr(close + 1, arrow - close - 1)).empty()) return false;
        f->name = Trim(header.substr(0, open));
        if (!IsName(f->name)) return false;
        if (!Arguments(header.substr(open + 1, close - open - 1), f)) return false;
        f->returns = Kind(Trim(header.substr(arrow + 2)), true);
        return true;
    }

    bool Variable(const std::string& header, RefVariable* v) {
        // The last colon separates the kind. In "alarm[0..11]: int" the left side is then split at
        // "[" into the name "alarm" and the index "[0..11]", which is kept as written.
        const size_t colon = header.rfind(':');
        if (colon == std::string::npos) return false;
        std::string name = Trim(header.substr(0, colon));
        const size_t open = name.find('[');
        if (open != std::string::npos) {
            if (name.back() != ']') return false;
            v->index = name.substr(open);
            name = Trim(name.substr(0, open));
        }
        v->name = name;
        if (!IsName(name)) return false;
        v->kind = Kind(Trim(header.substr(colon + 1)), false);
        return true;
    }

    // Reads the file row by row: rows at the left edge are headers, indented rows are text.
    // Headers pile up until text arrives, and the next header after that text closes the entry.
    // Blank rows are skipped without closing anything, so text may go on after one.
    void Run(const std::string& text) {
        // Indexes, not pointers, because the vectors in data can move their elements as further
        // entries are added.
        std::vector<size_t> functions, variables;  // headers waiting for their text
        std::string sentence;
        bool open = false;  // headers read, their text not yet ended
        std::string first;    // where the open entry starts
        bool broken = false;  // the last header did not parse: its text is not reported again
        // Gives the collected sentence to all the waiting headers and starts afresh. Since a
        // header closes an entry just when there is text, the missing-text problem can come up
        // only in the last call, after the final row; it is reported at the first header of that
        // entry.
        auto finish = [&] {
            if (!open) return;
            if (sentence.empty()) data->problems.push_back(first + ": an entry without text");
            for (size_t i : functions) data->functions[i].text = sentence;
            for (size_t i : variables) data->variables[i].text = sentence;
            functions.clear();
            variables.clear();
            sentence.clear();
            open = false;
        };
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string row = text.substr(at, end - at);
            at = end + 1;
            ++line;
            if (!row.empty() && row.back() == '\r') row.pop_back();
            // A comment has to start at the left edge here. An indented "//" row counts as text
            // and is joined to the sentence.
            if (Trim(row).empty() || row.compare(0, 2, "//") == 0) continue;
            if (row[0] == ' ' || row[0] == '\t') {
                if (!open) {
                    // Text below a header that failed to parse is dropped quietly, as that header
                    // has been reported already. If good headers were open before the failed one,
                    // the text still goes to them.
                    if (!broken) Problem("text without a header");
                    continue;
                }
                sentence += (sentence.empty() ? "" : " ") + Trim(row);
                continue;
            }
            // Without text yet, this header joins the ones above it and will share their text.
            if (!sentence.empty()) finish();
            // Assumed until the header parses, so both failing branches can simply go on to the
            // next row.
            broken = true;
            const std::string where = file + ":" + std::to_string(line);
            if (!open) first = where;
            const size_t paren = row.find('('), colon = row.find(':');
            // Whichever comes first decides the form. "draw_text(x, y: real)" has its bracket
            // before the colon and is read as a function, while "alarm[0..11]: int" has no bracket
            // of that sort and is read as a variable.
            if (paren != std::string::npos && (colon == std::string::npos || paren < colon)) {
                RefFunction f;
                if (!Function(row, &f)) {
                    Problem("not a function header: " + row);
                    continue;
                }
                f.where = where;
                f.placed = Placed(f.name);
                broken = false;
                functions.push_back(data->functions.size());
                data->functions.push_back(f);
            } else {
                RefVariable v;
                if (!Variable(row, &v)) {
                    Problem("not a header: " + row);
                    continue;
                }
                v.where = where;
                v.placed = Placed(v.name);
                broken = false;
                variables.push_back(data->variables.size());
                data->variables.push_back(v);
            }
            open = true;
        }
        finish();
    }
};

// Binary mode keeps line ends as they are in the file, which is why the row splitters remove
// carriage returns. A file that cannot be opened gives an empty string; Reference_Read relies on
// that for sources having just a .cpp or just a .h.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Arguments(int32_t count) { return count < 0 ? "any number of arguments" : std::to_string(count) + " arguments"; }

// Blank rows are kept so that callers can count line numbers by element. A line break at the very
// end adds no further row: "a\nb\n" gives two.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string row = text.substr(at, end - at);
        if (!row.empty() && row.back() == '\r') row.pop_back();
        lines.push_back(row);
        at = end + 1;
    }
    return lines;
}

// This tool's own files beside the source's reference files.
void ReadToolFile(const std::string& root, const char* name,
                  void (*parse)(const std::string&, const std::string&, RefData*), RefData* data) {
    const fs::path path = fs::path(root) / "tools" / "reference" / name;
    const std::string file = std::string("tools/reference/") + name;
    // A missing file becomes a problem in the list, so the rest of the check still runs.
    if (!fs::exists(path)) data->problems.push_back(file + ": missing");
    else parse(file, ReadAll(path), data);
}

}  // namespace

void Reference_Parse(const std::string& file, const std::string& text, const std::string* source, RefData* data) {
    Parser{file, source, data}.Run(text);
}

// A row at the left edge names a new family, and the indented rows below fill it in. A second
// members: or see: row replaces the first, whereas indented rows after note: are added to the note
// until another keyword or family comes. Comments may be indented here, since the trimmed row is
// tested.
void Reference_ParseFamilies(const std::string& file, const std::string& text, RefData* data) {
    RefFamily* family = nullptr;
    bool inNote = false;  // indented lines go on with the note
    int line = 0;
    auto problem = [&](const std::string& what) { data->problems.push_back(file + ":" + std::to_string(line) + ": " + what); };
    auto words = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string w; in >> w;) out.push_back(w);
        return out;
    };
    for (const std::string& raw : Lines(text)) {
        ++line;
        const std::string row = Trim(raw);
        if (row.empty() || row.compare(0, 2, "//") == 0) continue;
        if (raw[0] != ' ' && raw[0] != '\t') {
            data->families.push_back({row, {}, {}, "", file + ":" + std::to_string(line)});
            // Taken anew after each push_back, because growing the vector can move the families
            // and leave an older pointer dangling.
            family = &data->families.back();
            inNote = false;
            continue;
        }
        if (family == nullptr) {
            problem("a line before the first family");
            continue;
        }
        if (row.compare(0, 8, "members:") == 0) {
            family->members = words(row.substr(8));
            inNote = false;
        } else if (row.compare(0, 4, "see:") == 0) {
            family->see = words(row.substr(4));
            inNote = false;
        } else if (row.compare(0, 5, "note:") == 0) {
            family->note = Trim(row.substr(5));
            inNote = true;
        } else if (inNote) {
            family->note += " " + row;
        } else {
            problem("not a members:, see: or note: line: " + row);
        }
    }
    // Done after the last row, when a family can no longer gain anything. The see-also names may
    // be left out.
    for (const RefFamily& f : data->families)
        if (f.members.empty() || f.note.empty()) data->problems.push_back(f.where + ": the family " + f.name + " needs members and a note");
}

// A row of the form [NAME] at the left edge starts an example, and what follows is its code up to
// the next such row. Comments are skipped just before the first header; below it they belong to
// the code.
void Reference_ParseExamples(const std::string& file, const std::string& text, RefData* data) {
    RefExample* example = nullptr;
    int line = 0;
    // Ends the current example: blank rows at its end are cut, leaving one line break, so
    // "a\n\n\n" becomes "a\n". It has to run before the next push_back, which may move the element
    // that example points to.
    auto finish = [&] {
        if (example == nullptr) return;
        while (example->code.size() >= 2 && example->code.compare(example->code.size() - 2, 2, "\n\n") == 0)
            example->code.pop_back();
        if (Trim(example->code).empty()) data->problems.push_back(example->where + ": an example without code");
    };
    for (std::string row : Lines(text)) {
        ++line;
        const std::string trimmed = Trim(row);
        if (trimmed.size() > 2 && trimmed.front() == '[' && trimmed.back() == ']' && row[0] == '[') {
            finish();
            data->examples.push_back({trimmed.substr(1, trimmed.size() - 2), "", file + ":" + std::to_string(line)});
            example = &data->examples.back();
            if (!IsName(example->name)) data->problems.push_back(example->where + ": not a function's name: " + trimmed);
        } else if (example != nullptr) {
            // Blank rows ahead of the first code are dropped, so an example without code stays an
            // empty string, which is what finish tests for. The untrimmed row is stored to keep
            // the indentation.
            if (!example->code.empty() || !trimmed.empty()) example->code += row + "\n";
        } else if (!trimmed.empty() && trimmed.compare(0, 2, "//") != 0) {
            data->problems.push_back(file + ":" + std::to_string(line) + ": code before the first [NAME]");
        }
    }
    finish();
}

RefData Reference_Read(const std::string& root) {
    std::vector<fs::path> files;
    std::error_code error;
    // The error code versions are used so that an unreadable folder ends the walk without an
    // exception. Files found up to then are still read, and the error goes into the problems
    // below.
    for (fs::recursive_directory_iterator it(fs::path(root) / "src", error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file() && it->path().extension() == ".ref") files.push_back(it->path());
    // Directory order is not specified; sorting makes entries and problems come out in the same
    // order on each run.
    std::sort(files.begin(), files.end());
    RefData data;
    if (error) data.problems.push_back(root + "/src: " + error.message());
    for (const fs::path& path : files) {
        // The .cpp and .h of the same name are joined, so a built-in counts as placed when either
        // one holds its quoted name.
        std::string source;
        for (const char* extension : {".cpp", ".h"}) {
            fs::path sibling = path;
            sibling.replace_extension(extension);
            source += ReadAll(sibling);
        }
        // The generic form writes the path with forward slashes on every platform, keeping the
        // messages alike.
        Reference_Parse(fs::relative(path, root).generic_string(), ReadAll(path), &source, &data);
    }
    ReadToolFile(root, "families.txt", Reference_ParseFamilies, &data);
    ReadToolFile(root, "examples.txt", Reference_ParseExamples, &data);
    return data;
}

std::vector<std::string> Reference_Check(const RefData& data, const Registered& registered) {
    std::vector<std::string> problems = data.problems;
    std::map<std::string, const RefFunction*> functions;
    for (const RefFunction& f : data.functions) {
        // emplace keeps the first entry of a name, so the later one is reported and the checks
        // below use the first.
        if (!functions.emplace(f.name, &f).second) {
            problems.push_back(f.where + ": " + f.name + " has an entry already, at " + functions[f.name]->where);
        }
    }
    std::set<std::string> known;
    std::vector<std::string> missing;
    for (const RegisteredFunction& r : registered.functions) {
        known.insert(r.name);
        const auto found = functions.find(r.name);
        if (found == functions.end()) {
            missing.push_back(r.name + " (" + r.group + ", " + Arguments(r.args) + ")");
            continue;
        }
        const RefFunction& f = *found->second;
        // Plain arguments are those that must be given exactly once. "draw_text(x, y: real,
        // string: any)" has three and fits a registered count of 3; a single optional or repeated
        // argument makes the entry variable, which fits just a negative count.
        int32_t plain = 0;
        bool variable = false;
        for (const RefArg& a : f.args) {
            if (a.optional || a.repeated) variable = true;
            else ++plain;
        }
        if (r.args < 0 && !variable)
            problems.push_back(f.where + ": " + f.name + " takes any number of arguments: show which with [ ] or ...");
        if (r.args >= 0 && (variable || plain != r.args))
            problems.push_back(f.where + ": " + f.name + " is registered with " + Arguments(r.args) + ", the entry shows " +
                               (variable ? "a variable number" : std::to_string(plain)));
        // Reached for registered names alone, so an entry of an unknown name gets the message
        // below and not this one too.
        if (!f.placed) problems.push_back(f.where + ": " + f.name + " is registered elsewhere: move its entry beside its table");
    }
    for (const RefFunction& f : data.functions)
        if (!known.count(f.name)) problems.push_back(f.where + ": " + f.name + " is not a registered function");

    std::map<std::string, const RefVariable*> variables;
    for (const RefVariable& v : data.variables) {
        if (!variables.emplace(v.name, &v).second) {
            problems.push_back(v.where + ": " + v.name + " has an entry already, at " + variables[v.name]->where);
        }
    }
    // The set is used again for variables; without clearing it, a variable entry bearing a
    // function's name would pass as registered.
    known.clear();
    for (const RegisteredVariable& r : registered.variables) {
        known.insert(r.name);
        const auto found = variables.find(r.name);
        if (found == variables.end()) missing.push_back(r.name + " (variable)");
        else if (!found->second->placed)
            problems.push_back(found->second->where + ": " + r.name + " is registered elsewhere: move its entry beside its table");
    }
    for (const RefVariable& v : data.variables)
        if (!known.count(v.name)) problems.push_back(v.where + ": " + v.name + " is not a registered variable");

    std::set<std::string> names;  // every registered function and variable
    for (const RegisteredFunction& r : registered.functions) names.insert(r.name);
    for (const RegisteredVariable& r : registered.variables) names.insert(r.name);
    for (const RefFamily& f : data.families) {
        for (const std::string& m : f.members) {
            // A member ending in "_" is a prefix and needs at least one function starting with it,
            // as "draw_" is met by "draw_text". Variables do not count for a prefix, though a full
            // name may be either.
            if (m.back() != '_' ? names.count(m) != 0
                                : std::any_of(registered.functions.begin(), registered.functions.end(),
                                              [&](const RegisteredFunction& r) { return r.name.compare(0, m.size(), m) == 0; }))
                continue;
            problems.push_back(f.where + ": the family " + f.name + " holds " + m + ", which names no built-in");
        }
        for (const std::string& s : f.see)
            if (!names.count(s)) problems.push_back(f.where + ": the family " + f.name + " points to " + s + ", which is no built-in");
    }
    std::map<std::string, const RefExample*> examples;
    for (const RefExample& e : data.examples) {
        if (!examples.emplace(e.name, &e).second)
            problems.push_back(e.where + ": " + e.name + " has an example already, at " + examples[e.name]->where);
        bool isFunction = false;
        for (const RegisteredFunction& r : registered.functions) isFunction = isFunction || r.name == e.name;
        if (!isFunction) problems.push_back(e.where + ": " + e.name + " is not a registered function");
        else if (!Trim(e.code).empty() && e.code.find(e.name + "(") == std::string::npos)
            problems.push_back(e.where + ": the example of " + e.name + " does not call it");
    }

    // Names without an entry are gathered into one problem with a row for each, placed last, so
    // that a long list does not bury the other messages. Functions show their group and argument
    // count, which helps in writing the missing header.
    if (!missing.empty()) {
        std::string list = std::to_string(missing.size()) + " built-ins have no entry:";
        for (const std::string& m : missing) list += "\n  " + m;
        problems.push_back(list);
    }
    return problems;
}

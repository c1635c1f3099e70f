// Reads a description folder into a PackGame: game.txt, then one file per
// resource in each resource folder (sorted by name, which gives the resource
// numbers), then resolves names between resources.
#include "PackDesc.h"

#include "PackImage.h"
#include "PackParse.h"
#include "PackSound.h"

#include "script/Code_Constant.h"
#include "script/Event_Names.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace fs = std::filesystem;

// Turns text into a PackGame in two passes. First a reader per resource file checks its own lines
// and keeps a mention of another resource as a name with the place it stood. Then ResolveAll,
// which needs the lists complete, turns names into numbers and hands out instance, tile and
// extension function ids. During the reading g_reading points at a record on
// Pack_ReadDescription's stack, through which the readers note used files and pass on warnings.
// The defaults set in this constructor hold until game.txt overwrites them, and Pack_EachCode
// later walks the code of the finished game.
PackGame::PackGame() {
    // The engine's defaults for the option words that are not off.
    options[4] = 1;
    options[5] = 100;
    // Words 4, 8 and 15 also have names in kOptionNames, so game.txt can replace these defaults
    // either by number ("option 8 = ...") or by name ("window_colour = ..."). If both forms
    // appear, the later line wins.
    options[8] = 0xFFFFFF;
    for (int w : {15, 16, 17, 18, 19, 20, 23, 29}) options[w] = 1;
}

namespace {

// What one reading of a folder gathers besides the game: every file a
// description named (so that the files nobody named can be pointed out) and
// the warnings.
struct Reading {
    // Holds paths in the form Canonical gives them; a path inserted or looked up in another form
    // would miss its match.
    std::set<fs::path> used;
    std::vector<std::string>* warnings = nullptr;
};
// Null except while Pack_ReadDescription runs; Use and Warn do nothing then. It is one plain
// global, so two descriptions cannot be read at the same time.
Reading* g_reading = nullptr;

// Brings different spellings of one path to the same form, so that "sprites/../img/a.png" and
// "img/a.png" compare equal. weakly_canonical also accepts a path whose file does not exist, which
// matters because Use is called before a file is opened; if it fails, the path is tidied by its
// text alone.
fs::path Canonical(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : c;
}

// Marks a file as named by a description, so that WarnUnread does not report it as skipped. A
// reader that takes a file name from a description has to call this, or the user is told that a
// file in use was ignored.
void Use(const fs::path& p) {
    if (g_reading) g_reading->used.insert(Canonical(p));
}

// Adds to the warnings of the game being read. A warning does not stop the reading, unlike
// PackError.
void Warn(const std::string& text) {
    if (g_reading) g_reading->warnings->push_back(text);
}

// A resource file: its name is the file's stem.
struct ResFile {
    std::string name;
    fs::path path;
};

// Accepts "obj_1" and "_tmp", refuses "", "1obj" and "my-obj". Besides resource names it checks
// shader attributes, extension functions and the init and final names. The casts to uint8_t are
// needed because the cctype functions are undefined for negative char values, which bytes above
// 127 can be.
bool ValidName(const std::string& n) {
    if (n.empty() || !(std::isalpha(uint8_t(n[0])) || n[0] == '_')) return false;
    return std::all_of(n.begin(), n.end(), [](char c) { return std::isalnum(uint8_t(c)) || c == '_'; });
}

// Gives the resource files directly inside a folder; subfolders are not entered. A folder that
// does not exist gives an empty list and no error, so a game can leave out the kinds it does not
// use. The extension is compared exactly, so "a.TXT" is not taken for ".txt".
std::vector<ResFile> ListFolder(const fs::path& dir, const std::string& ext) {
    std::vector<ResFile> files;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return files;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (!e.is_regular_file() || e.path().extension() != ext) continue;
        std::string name = e.path().stem().string();
        if (!ValidName(name))
            throw PackError(e.path().string() + ": the resource name \"" + name +
                            "\" must be letters, digits and _ (not starting with a digit)");
        files.push_back({name, e.path()});
    }
    // If the folder cannot be opened, the iterator starts at its end with ec set and the loop does
    // not run. Without this check such a folder would look like one without resources.
    if (ec) throw PackError(dir.string() + ": cannot list the folder: " + ec.message());
    // The position in this list becomes the resource number, and the order in which a directory is
    // iterated is unspecified, so the sort is what makes numbers repeatable. The comparison goes
    // character by character: "obj_10" comes before "obj_2". Adding or renaming a file can
    // therefore shift the numbers of the others.
    std::sort(files.begin(), files.end(), [](const ResFile& a, const ResFile& b) { return a.name < b.name; });
    return files;
}

// "none" and "-1" leave the name empty, which Resolve later turns into index -1. The place is kept
// because an unknown name is found out only after all files are read, when the line itself is no
// longer at hand.
PackRef MakeRef(const PackLines& f, size_t line, const std::string& name) {
    PackRef r;
    if (name != "none" && name != "-1") r.name = name;
    r.where = f.Where(line);
    return r;
}

// Expects trimmed text. Blank lines count as comments too, so past this test t has a first
// character. The readers stop applying it once a code or shader section has begun, since a line
// starting with '#' there belongs to the text.
bool IsComment(const std::string& t) { return t.empty() || t[0] == '#'; }

// Friendly names for some of the option words. The number is the index into PackGame::options, so
// each must stay below kPackOptionWords; unlike the "option N" form, this path has no range check.
const std::map<std::string, int> kOptionNames = {
    {"new_audio", 2},       {"show_cursor", 4},  {"window_colour", 8}, {"change_display", 9},
    {"colour_depth", 10},   {"resolution", 11},  {"frequency", 12},    {"alt_enter", 15},
    {"freeze", 22},         {"errors_fatal", 32}, {"undefined_error", 33},
};

// A key given twice takes the later value, except that constants and room_order entries add up.
// Values are stored as they are read; names of rooms stay unresolved until ResolveAll.
void ReadGame(const fs::path& path, PackGame& g) {
    PackLines f(path.string());
    for (size_t i = 0; i < f.Count(); ++i) {
        std::string t = Pack_Trim(f.Raw(i)), key, v;
        if (IsComment(t)) continue;
        if (!Pack_KeyValue(t, &key, &v)) f.Fail(i, "expected \"key = value\"");
        std::vector<std::string> kw = Pack_Words(key);
        // Two-word keys are told apart by splitting the left side: "constant LIVES = 3" gives the
        // words "constant" and "LIVES", and the value stays text here.
        if (kw.size() == 2 && kw[0] == "constant") {
            g.constants.emplace_back(kw[1], v);
        } else if (kw.size() == 2 && kw[0] == "option") {
            int32_t w = Pack_Int(f, i, kw[1]);
            // The check has to come before the assignment below, because w indexes the options
            // array directly.
            if (w < 0 || w >= kPackOptionWords || w == 26) f.Fail(i, "option word must be 0 to 34 (not 26)");
            // The value is read as unsigned and then converted, so that a word using all 32 bits
            // can be written as a positive number: 4294967295 is stored as -1.
            g.options[w] = int32_t(Pack_U32(f, i, v));
        } else if (kOptionNames.count(key)) {
            g.options[kOptionNames.at(key)] = int32_t(Pack_U32(f, i, v));
        } else if (key == "name") g.name = v;
        else if (key == "file_name") g.fileName = v;
        else if (key == "config") g.config = v;
        else if (key == "caption") g.caption = v;
        else if (key == "version") {
            g.version = Pack_Int(f, i, v);
            if (g.version < 8 || g.version > 13) f.Fail(i, "header version must be 8 to 13");
        } else if (key == "debugger_off") {
            // Read at full width first and narrowed after the check; narrowing straight away would
            // turn 256 into 0 without a word.
            uint32_t b = Pack_U32(f, i, v);
            if (b > 255) f.Fail(i, "debugger_off is one byte (0 to 255)");
            g.debuggerOff = uint8_t(b);
        } else if (key == "game_id") g.gameId = Pack_Int(f, i, v);
        else if (key == "width") g.width = Pack_Int(f, i, v);
        else if (key == "height") g.height = Pack_Int(f, i, v);
        else if (key == "flags") g.flags = Pack_U32(f, i, v);
        else if (key == "steam_app_id") g.steamAppId = Pack_Int(f, i, v);
        else if (key == "features") g.features = Pack_U32(f, i, v);
        else if (key == "last_instance_id") g.lastInstanceId = Pack_Int(f, i, v);
        else if (key == "last_tile_id") g.lastTileId = Pack_Int(f, i, v);
        else if (key == "room_order") {
            // Appends, so the order can be spread over several room_order lines. If none is given
            // the list stays empty and ResolveAll fills it with all rooms by number.
            for (const std::string& r : Pack_Words(v)) g.roomOrder.push_back(MakeRef(f, i, r));
        } else f.Fail(i, "unknown key \"" + key + "\"");
    }
}

// The numbers go into PackEvent::kind, which UnusedEventNumber compares with the engine's EVENT_
// constants and ResolveAll sorts by, so they have to match the engine's numbering.
const std::map<std::string, int> kEventKinds = {
    {"create", 0}, {"destroy", 1}, {"alarm", 2},  {"step", 3},     {"collision", 4},  {"keyboard", 5},
    {"mouse", 6},  {"other", 7},   {"draw", 8},   {"keypress", 9}, {"keyrelease", 10}, {"any", 11},
};

// A built-in constant of the engine's (vk_left, ev_user0, c_red, ...) that
// holds a whole number; the table is brought up for the look-up when the
// engine is not.
bool BuiltinConstant(const std::string& name, int32_t* out) {
    // The count tells whether the engine's constant table is already up. If it is empty, the table
    // is filled for this look-up and emptied again below; if not, it belongs to whoever brought it
    // up and is left alone.
    const int32_t before = Code_Constant_Count();
    if (before == 0) Code_Constant_Init();
    bool found = false;
    // Searches from the newest entry back, so if a name occurs twice the later definition decides.
    for (int32_t i = Code_Constant_Count() - 1; i >= 0 && !found; --i) {
        const char* n = nullptr;
        const CValue* v = nullptr;
        if (!Code_Constant_GetInfo(i, &n, &v) || n == nullptr || name != n) continue;
        // A constant of 37.0 passes because converting to int and back gives the same number; one
        // of 0.5 becomes 0 and is refused. A name that is found but does not hold a whole number
        // ends the search by break, not by return, so that the table is still put back below.
        found = v->Kind() == VALUE_REAL && v->real == double(int32_t(v->real));
        if (found) *out = int32_t(v->real);
        else break;
    }
    if (before == 0) Code_Constant_Truncate(0);
    return found;
}

// The event numbers the engine performs by itself for each kind; any other
// number runs only through event_perform.
std::string UnusedEventNumber(int32_t kind, int32_t sub) {
    // The engine's name functions answer "<unknown>" for a number they have no event for, so mouse
    // and other events are checked against the engine's own tables and not a second list here.
    const auto unknown = [](const EventName& n) { return std::string(n.c_str()) == "<unknown>"; };
    switch (kind) {
    case EVENT_CREATE: return sub != 0 ? "create events are number 0" : "";
    case EVENT_DESTROY: return sub != 0 ? "destroy events are number 0" : "";
    // Testing the upper end is enough: ParseEventHeader calls this after it has refused negative
    // numbers.
    case EVENT_ALARM: return sub > 11 ? "alarms are 0 to 11" : "";
    case EVENT_STEP: return sub > 2 ? "steps are 0 (step), 1 (begin step) and 2 (end step)" : "";
    case EVENT_KEYBOARD:
    case EVENT_KEYPRESS:
    case EVENT_KEYRELEASE: return sub > 255 ? "key codes are 0 to 255" : "";
    case EVENT_MOUSE: return unknown(Event_MouseName(sub)) ? "no mouse event has this number" : "";
    case EVENT_OTHER:
        // Asynchronous events share the kind EVENT_OTHER but have their names in a separate table,
        // so the number decides which one to ask.
        return unknown(sub >= EVENT_ASYNC_FIRST ? Event_AsyncName(sub) : Event_OtherName(sub))
                   ? "no other event has this number"
                   : "";
    case EVENT_DRAW: return sub != 0 && sub != 64 ? "draw events are 0 (draw) and 64 (draw GUI)" : "";
    default: return "";
    }
}

// "[event KIND [NUMBER]]"; the number may be a built-in constant's name.
PackEvent ParseEventHeader(const PackLines& f, size_t i, const std::string& t) {
    // Drops the brackets first: "[event alarm 2]" gives the words "event", "alarm" and "2". The
    // caller has already checked that the line starts with "[event" and ends with ']'.
    std::vector<std::string> w = Pack_Words(t.substr(1, t.size() - 2));
    if (w.size() < 2 || w.size() > 3) f.Fail(i, "expected \"[event KIND NUMBER]\"");
    PackEvent e;
    auto k = kEventKinds.find(w[1]);
    // A kind may be a name or a number, so "step" and "3" mean the same. Anything else becomes -1
    // and fails the range test below, which then lists the accepted names.
    e.kind = k != kEventKinds.end() ? k->second : (std::isdigit(uint8_t(w[1][0])) ? Pack_Int(f, i, w[1]) : -1);
    if (e.kind < 0 || e.kind > 11) {
        std::string names;
        for (const auto& [name, kind] : kEventKinds) names += (names.empty() ? "" : ", ") + name;
        f.Fail(i, "event kind must be 0 to 11 or one of: " + names);
    }
    if (w.size() == 3) {
        // A collision with a word names an object and is resolved later; a collision with a number
        // keeps that number as its sub and does not go through Resolve. For the other kinds a word
        // is looked up among the engine's constants, as in "[event keypress vk_left]".
        const bool number = std::isdigit(uint8_t(w[2][0])) || w[2][0] == '-' || w[2][0] == '+';
        if (e.kind == 4 && !number) e.collideWith = MakeRef(f, i, w[2]);
        else if (number) e.sub = Pack_Int(f, i, w[2]);
        else if (!BuiltinConstant(w[2], &e.sub))
            f.Fail(i, "\"" + w[2] + "\" is neither a number nor a built-in constant (such as vk_left or ev_user0)");
    } else if (e.kind == 4) {
        f.Fail(i, "a collision event names the other object");
    }
    // The loader sizes an event table to the highest number + 1.
    if (e.sub < 0 || e.sub > 1023) f.Fail(i, "event number must be 0 to 1023");
    // A collision that names its object has no number yet, so there is nothing to check. For the
    // rest a number the engine does not run by itself gives a warning and not an error, as
    // event_perform can still reach it: "[event alarm 12]" is kept and reported.
    const std::string unused = e.collideWith.name.empty() ? UnusedEventNumber(e.kind, e.sub) : "";
    if (!unused.empty())
        Warn(f.Where(i) + ": " + t + " never runs by itself (" + unused + "); only event_perform runs it");
    return e;
}

// Settings and points come first; from the first event header on, each line that is not another
// header is code, even if it reads like "depth = 5" or starts with '#'. A setting placed after an
// event therefore becomes part of that event's code.
void ReadObject(const ResFile& rf, PackObject& o) {
    PackLines f(rf.path.string());
    o.name = rf.name;
    // Points into o.events, which can move when it grows, so it is set again after each push_back.
    PackEvent* ev = nullptr;
    std::set<std::pair<int32_t, std::string>> seen;
    for (size_t i = 0; i < f.Count(); ++i) {
        std::string t = Pack_Trim(f.Raw(i)), key, v;
        if (t.rfind("[event", 0) == 0 && t.back() == ']') {
            o.events.push_back(ParseEventHeader(f, i, t));
            ev = &o.events.back();
            // The code starts on the line after the header. This place lets a compile error in the
            // event be reported at its line in the description file.
            ev->at = f.CodeAt(i + 1);
            // Catches repeats as they are written. A collision given once by object name and once
            // by that object's number has two different keys here, for example "obj_wall" and "3";
            // ResolveAll finds that pair once the name has its number.
            std::string subKey = ev->collideWith.name.empty() ? std::to_string(ev->sub) : ev->collideWith.name;
            if (!seen.insert({ev->kind, subKey}).second) f.Fail(i, "this event is defined twice");
            continue;
        }
        if (ev) {
            // Raw lines keep their indentation, and each adds exactly one newline, blank and
            // comment lines included. Dropping any of them would shift the lines and columns of
            // compile errors.
            ev->code += f.Raw(i);
            ev->code += '\n';
            continue;
        }
        if (IsComment(t)) continue;
        std::vector<std::string> w = Pack_Words(t);
        if (w[0] == "point") {
            if (w.size() != 3) f.Fail(i, "expected \"point X Y\"");
            o.points.push_back(Pack_Float(f, i, w[1]));
            o.points.push_back(Pack_Float(f, i, w[2]));
            continue;
        }
        if (!Pack_KeyValue(t, &key, &v)) f.Fail(i, "expected \"key = value\" or an [event KIND NUMBER] line");
        if (key == "sprite") o.sprite = MakeRef(f, i, v);
        else if (key == "parent") o.parent = MakeRef(f, i, v);
        else if (key == "mask") o.mask = MakeRef(f, i, v);
        else if (key == "visible") o.visible = Pack_Bool(f, i, v);
        else if (key == "solid") o.solid = Pack_Bool(f, i, v);
        else if (key == "persistent") o.persistent = Pack_Bool(f, i, v);
        else if (key == "depth") o.depth = Pack_Int(f, i, v);
        else if (key == "physics") o.physics = Pack_Bool(f, i, v);
        else if (key == "sensor") o.sensor = Pack_Bool(f, i, v);
        else if (key == "shape") o.shape = Pack_Int(f, i, v);
        else if (key == "group") o.group = Pack_Int(f, i, v);
        else if (key == "awake") o.awake = Pack_Bool(f, i, v);
        else if (key == "kinematic") o.kinematic = Pack_Bool(f, i, v);
        else if (key == "density") o.density = Pack_Float(f, i, v);
        else if (key == "restitution") o.restitution = Pack_Float(f, i, v);
        else if (key == "linear_damping") o.linearDamping = Pack_Float(f, i, v);
        else if (key == "angular_damping") o.angularDamping = Pack_Float(f, i, v);
        else if (key == "friction") o.friction = Pack_Float(f, i, v);
        else f.Fail(i, "unknown key \"" + key + "\"");
    }
}

// "word key=value ..." settings after the fixed words.
template <typename Fn>
void ForSettings(const PackLines& f, size_t i, const std::vector<std::string>& w, size_t from, Fn fn) {
    for (size_t k = from; k < w.size(); ++k) {
        // Splits at the first '=', so a value may contain more of them. "=5" is refused for lack
        // of a key, while "x=" passes an empty value on to fn. fn returns false for a key it does
        // not know, which becomes the error below.
        size_t eq = w[k].find('=');
        if (eq == std::string::npos || eq == 0) f.Fail(i, "expected key=value, got \"" + w[k] + "\"");
        if (!fn(w[k].substr(0, eq), w[k].substr(eq + 1))) f.Fail(i, "unknown setting \"" + w[k].substr(0, eq) + "\"");
    }
}

// The range check protects the caller, which uses the result as an index into the room's eight
// backgrounds or views.
int32_t Slot(const PackLines& f, size_t i, const std::vector<std::string>& w) {
    if (w.size() < 2) f.Fail(i, "expected a slot number 0 to 7");
    int32_t s = Pack_Int(f, i, w[1]);
    if (s < 0 || s > 7) f.Fail(i, "slot must be 0 to 7");
    return s;
}

// Changes the slot in place: settings not on the line keep their value, so two lines for one slot
// add up and the later wins where they overlap.
void ReadRoomBackground(const PackLines& f, size_t i, const std::vector<std::string>& w, PackRoom& r) {
    PackRoomBackground& b = r.backgrounds[Slot(f, i, w)];
    ForSettings(f, i, w, 2, [&](const std::string& k, const std::string& v) {
        if (k == "image") b.image = MakeRef(f, i, v);
        else if (k == "visible") b.visible = Pack_Bool(f, i, v);
        else if (k == "foreground") b.foreground = Pack_Bool(f, i, v);
        else if (k == "x") b.x = Pack_Int(f, i, v);
        else if (k == "y") b.y = Pack_Int(f, i, v);
        else if (k == "htile") b.htile = Pack_Bool(f, i, v);
        else if (k == "vtile") b.vtile = Pack_Bool(f, i, v);
        else if (k == "hspeed") b.hspeed = Pack_Int(f, i, v);
        else if (k == "vspeed") b.vspeed = Pack_Int(f, i, v);
        else if (k == "stretch") b.stretch = Pack_Bool(f, i, v);
        else return false;
        return true;
    });
}

void ReadRoomView(const PackLines& f, size_t i, const std::vector<std::string>& w, PackRoom& r) {
    PackRoomView& v = r.views[Slot(f, i, w)];
    ForSettings(f, i, w, 2, [&](const std::string& k, const std::string& s) {
        // Maps each whole-number key to the field it sets. The pointers go into this room's view,
        // so the map is built here and cannot be a shared constant like kOptionNames.
        const std::map<std::string, int32_t*> ints = {
            {"x", &v.x},          {"y", &v.y},           {"w", &v.w},           {"h", &v.h},
            {"port_x", &v.portX}, {"port_y", &v.portY},  {"port_w", &v.portW},  {"port_h", &v.portH},
            {"hborder", &v.hborder}, {"vborder", &v.vborder}, {"hspeed", &v.hspeed}, {"vspeed", &v.vspeed},
        };
        if (k == "visible") v.visible = Pack_Bool(f, i, s);
        else if (k == "follow") v.follow = MakeRef(f, i, s);
        else if (ints.count(k)) *ints.at(k) = Pack_Int(f, i, s);
        else return false;
        return true;
    });
}

// The index is taken by reference, unlike in the other readers of room lines, because the creation
// code that follows belongs to the instance: where Block leaves i is where ReadRoom's loop goes
// on. The words are taken by value since the closing "{" is removed from them.
void ReadRoomInstance(const PackLines& f, size_t& i, std::vector<std::string> w, PackRoom& r) {
    bool block = w.back() == "{";
    // The brace has to go before the count is checked and the settings are read. "instance obj_a
    // 10 20 {" leaves four words and no settings; with the brace still there, ForSettings would
    // refuse it as not being key=value.
    if (block) w.pop_back();
    if (w.size() < 4) f.Fail(i, "expected \"instance OBJECT X Y [key=value ...] [{]\"");
    PackInstance in;
    in.object = MakeRef(f, i, w[1]);
    in.x = Pack_Int(f, i, w[2]);
    in.y = Pack_Int(f, i, w[3]);
    ForSettings(f, i, w, 4, [&](const std::string& k, const std::string& v) {
        if (k == "xscale") in.xscale = Pack_Float(f, i, v);
        else if (k == "yscale") in.yscale = Pack_Float(f, i, v);
        else if (k == "rotation") in.rotation = Pack_Float(f, i, v);
        else if (k == "colour") in.colour = Pack_U32(f, i, v) & 0xFFFFFF;
        else if (k == "alpha") {
            in.alpha = Pack_U32(f, i, v);
            if (in.alpha > 255) f.Fail(i, "alpha must be 0 to 255");
        } else return false;
        return true;
    });
    if (block) {
        // Taken before Block is called, since Block is given i itself and the place must be that
        // of the line after the brace.
        in.at = f.CodeAt(i + 1);
        in.code = f.Block(i);
    }
    // The order of the lines counts: ResolveAll gives ids in this order, and Pack_Compile matches
    // an instance to the engine's by the same position.
    r.instances.push_back(std::move(in));
}

void ReadRoomTile(const PackLines& f, size_t i, const std::vector<std::string>& w, PackRoom& r) {
    if (w.size() < 4) f.Fail(i, "expected \"tile BACKGROUND X Y [key=value ...]\"");
    PackTile t;
    t.background = MakeRef(f, i, w[1]);
    t.x = Pack_Int(f, i, w[2]);
    t.y = Pack_Int(f, i, w[3]);
    // The mask used for colour keeps the low 24 bits, so a value with a fourth byte, such as
    // 0xFF0000FF, is cut to 0x0000FF without an error. Alpha, by contrast, is checked and refused
    // above 255.
    ForSettings(f, i, w, 4, [&](const std::string& k, const std::string& v) {
        if (k == "left") t.left = Pack_Int(f, i, v);
        else if (k == "top") t.top = Pack_Int(f, i, v);
        else if (k == "w") t.w = Pack_Int(f, i, v);
        else if (k == "h") t.h = Pack_Int(f, i, v);
        else if (k == "depth") t.depth = Pack_Int(f, i, v);
        else if (k == "xscale") t.xscale = Pack_Float(f, i, v);
        else if (k == "yscale") t.yscale = Pack_Float(f, i, v);
        else if (k == "colour") t.colour = Pack_U32(f, i, v) & 0xFFFFFF;
        else if (k == "alpha") {
            t.alpha = Pack_U32(f, i, v);
            if (t.alpha > 255) f.Fail(i, "alpha must be 0 to 255");
        } else return false;
        return true;
    });
    r.tiles.push_back(t);
}

// Fixed line forms are tested first, then key = value. The failing Pack_KeyValue test stands in
// the middle of the chain on purpose: the branches after it may rely on key and v being filled, so
// a new setting goes below it and a new line form above it.
void ReadRoom(const ResFile& rf, PackRoom& r) {
    PackLines f(rf.path.string());
    r.name = rf.name;
    for (size_t i = 0; i < f.Count(); ++i) {
        std::string t = Pack_Trim(f.Raw(i)), key, v;
        if (IsComment(t)) continue;
        std::vector<std::string> w = Pack_Words(t);
        if (w[0] == "background") ReadRoomBackground(f, i, w, r);
        else if (w[0] == "view") ReadRoomView(f, i, w, r);
        else if (w[0] == "instance") ReadRoomInstance(f, i, w, r);
        else if (w[0] == "tile") ReadRoomTile(f, i, w, r);
        else if (w[0] == "creation" && w.size() == 2 && w[1] == "{") {
            // As with instances, the place is taken before Block is given i. A second creation
            // block would replace the first, place and text together.
            r.codeAt = f.CodeAt(i + 1);
            r.code = f.Block(i);
        }
        else if (!Pack_KeyValue(t, &key, &v)) f.Fail(i, "expected \"key = value\" or a background, view, instance, tile or creation line");
        else if (key == "width") r.width = Pack_Int(f, i, v);
        else if (key == "height") r.height = Pack_Int(f, i, v);
        else if (key == "speed") r.speed = Pack_Int(f, i, v);
        else if (key == "persistent") r.persistent = Pack_Bool(f, i, v);
        else if (key == "colour") r.colour = Pack_U32(f, i, v) & 0xFFFFFF;
        else if (key == "show_colour") r.showColour = Pack_Bool(f, i, v);
        else if (key == "caption") r.caption = v;
        else if (key == "views") r.viewsEnabled = Pack_Bool(f, i, v);
        else if (key == "physics") r.physics = Pack_Bool(f, i, v);
        else if (key == "gravity_x") r.gravityX = Pack_Float(f, i, v);
        else if (key == "gravity_y") r.gravityY = Pack_Float(f, i, v);
        else if (key == "pixels_to_metres") r.pixelsToMetres = Pack_Float(f, i, v);
        else f.Fail(i, "unknown key \"" + key + "\"");
    }
}

// Needs at least one frame, which ReadSprite checks. Mode 2 keeps the box from the description,
// mode 1 takes the whole image, and mode 0 finds the smallest box around the pixels of all frames
// that are not fully transparent. Right and bottom are the last pixel inside, not one past it: a
// 16 by 16 image in mode 1 gives 0 0 15 15.
void ComputeSpriteBox(PackSprite& s) {
    int32_t w = s.frames[0].width, h = s.frames[0].height;
    if (s.bboxMode == 2) return;
    if (s.bboxMode == 1) {
        s.bboxLeft = s.bboxTop = 0;
        s.bboxRight = w - 1;
        s.bboxBottom = h - 1;
        return;
    }
    // Starts with an inside-out box, left beyond the last column and right before the first, so
    // that the first visible pixel sets all four sides. The alpha byte is the fourth of each
    // pixel: at width 4, pixel (2, 1) has it at (1 * 4 + 2) * 4 + 3 = 27. If only pixels (2, 1)
    // and (5, 3) are visible, the result is 2 1 5 3.
    int32_t l = w, t = h, r = -1, b = -1;
    for (const PackImage& im : s.frames)
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (im.rgba[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3] != 0) {
                    l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
                }
    // With no visible pixel r is still -1, and the inside-out start values must not reach the game
    // file; the box becomes the single pixel at 0 0.
    if (r < 0) l = t = r = b = 0;  // fully transparent
    s.bboxLeft = l, s.bboxTop = t, s.bboxRight = r, s.bboxBottom = b;
}

void ReadSprite(const ResFile& rf, PackSprite& s) {
    PackLines f(rf.path.string());
    s.name = rf.name;
    // Remembers that a box was written, since the numbers alone cannot show it. The lines may come
    // in any order, so whether box and mode agree is judged after the loop.
    bool manualBox = false;
    for (size_t i = 0; i < f.Count(); ++i) {
        std::string t = Pack_Trim(f.Raw(i)), key, v;
        if (IsComment(t)) continue;
        if (!Pack_KeyValue(t, &key, &v)) f.Fail(i, "expected \"key = value\"");
        std::vector<std::string> w = Pack_Words(v);
        if (key == "origin") {
            if (w.size() != 2) f.Fail(i, "expected \"origin = X Y\"");
            s.originX = Pack_Int(f, i, w[0]);
            s.originY = Pack_Int(f, i, w[1]);
        } else if (key == "bbox") {
            if (w.size() != 4) f.Fail(i, "expected \"bbox = LEFT TOP RIGHT BOTTOM\"");
            s.bboxLeft = Pack_Int(f, i, w[0]), s.bboxTop = Pack_Int(f, i, w[1]);
            s.bboxRight = Pack_Int(f, i, w[2]), s.bboxBottom = Pack_Int(f, i, w[3]);
            manualBox = true;
        } else if (key == "bbox_mode") {
            s.bboxMode = Pack_Int(f, i, v);
            if (s.bboxMode < 0 || s.bboxMode > 2) f.Fail(i, "bbox_mode must be 0, 1 or 2");
        } else if (key == "precise") s.precise = Pack_Bool(f, i, v);
        else if (key == "transparent") s.transparent = Pack_Bool(f, i, v);
        else if (key == "smooth") s.smooth = Pack_Bool(f, i, v);
        else if (key == "preload") s.preload = Pack_Bool(f, i, v);
        else if (key == "frame") {
            Use(rf.path.parent_path() / v);
            // A frame's name is relative to the folder of the sprite's own file. The frames are
            // kept in the order of their lines.
            PackImage im = Pack_ReadPng((rf.path.parent_path() / v).string(), f.Where(i), v);
            // Later code counts on this: ComputeSpriteBox takes width and height from the first
            // frame and indexes the pixels of all others with them, which would run past the end
            // of a smaller one.
            if (!s.frames.empty() && (im.width != s.frames[0].width || im.height != s.frames[0].height))
                f.Fail(i, "every frame must have the size of the first");
            s.frames.push_back(std::move(im));
        } else f.Fail(i, "unknown key \"" + key + "\"");
    }
    if (manualBox && s.bboxMode != 2) throw PackError(rf.path.string() + ": bbox is given but bbox_mode is not 2");
    // Has to wait for the end of the file, because bbox_mode may stand below the frames. A sprite
    // without frames has no size to work with and keeps its box as read.
    if (!s.frames.empty()) ComputeSpriteBox(s);
}

void ReadBackground(const ResFile& rf, PackBackground& b) {
    PackLines f(rf.path.string());
    b.name = rf.name;
    for (size_t i = 0; i < f.Count(); ++i) {
        std::string t = Pack_Trim(f.Raw(i)), key, v;
        if (IsComment(t)) continue;
        if (!Pack_KeyValue(t, &key, &v)) f.Fail(i, "expected \"key = value\"");
        if (key == "image") {
            Use(rf.path.parent_path() / v);
            b.image = Pack_ReadPng((rf.path.parent_path() / v).string(), f.Where(i), v);
            b.hasImage = true;
        } else if (key == "transparent") b.transparent = Pack_Bool(f, i, v);
        else if (key == "smooth") b.smooth = Pack_Bool(f, i, v);
        else if (key == "preload") b.preload = Pack_Bool(f, i, v);
        else f.Fail(i, "unknown key \"" + key + "\"");
    }
}

// Points are stored flat as X, Y, SPEED, so the list's length is a multiple of three; a point
// without a speed gets 100. "point 10 20" adds 10, 20, 100.
void ReadPath(const ResFile& rf, PackPath& p) {
    PackLines f(rf.path.string());
    p.name = rf.name;
    for (size_t i = 0; i < f.Count(); ++i) {
        std::string t = Pack_Trim(f.Raw(i)), key, v;
        if (IsComment(t)) continue;
        std::vector<std::string> w = Pack_Words(t);
        if (w[0] == "point") {
            if (w.size() != 3 && w.size() != 4) f.Fail(i, "expected \"point X Y [SPEED]\"");
            p.points.push_back(Pack_Float(f, i, w[1]));
            p.points.push_back(Pack_Float(f, i, w[2]));
            p.points.push_back(w.size() == 4 ? Pack_Float(f, i, w[3]) : 100.0f);
        } else if (!Pack_KeyValue(t, &key, &v)) f.Fail(i, "expected \"key = value\" or \"point X Y [SPEED]\"");
        else if (key == "kind") {
            p.kind = Pack_Int(f, i, v);
            if (p.kind != 0 && p.kind != 1) f.Fail(i, "kind must be 0 (straight) or 1 (smooth)");
        } else if (key == "closed") p.closed = Pack_Bool(f, i, v);
        else if (key == "precision") {
            p.precision = Pack_Int(f, i, v);
            if (p.precision < 0 || p.precision > 8) f.Fail(i, "precision must be 0 to 8");
        } else f.Fail(i, "unknown key \"" + key + "\"");
    }
}

// Works like ReadObject: from the first [moment STEP] line on, everything up to the next such line
// is code, comments and blank lines included. Before it, only blank lines and comments are
// accepted.
void ReadTimeLine(const ResFile& rf, PackTimeLine& tl) {
    PackLines f(rf.path.string());
    tl.name = rf.name;
    PackMoment* m = nullptr;
    std::set<int32_t> steps;
    for (size_t i = 0; i < f.Count(); ++i) {
        std::string t = Pack_Trim(f.Raw(i));
        if (t.rfind("[moment", 0) == 0 && t.back() == ']') {
            std::vector<std::string> w = Pack_Words(t.substr(1, t.size() - 2));
            if (w.size() != 2) f.Fail(i, "expected \"[moment STEP]\"");
            PackMoment nm;
            nm.step = Pack_Int(f, i, w[1]);
            nm.at = f.CodeAt(i + 1);
            // Two moments at one step are refused here, so after the sort below the steps strictly
            // rise.
            if (!steps.insert(nm.step).second) f.Fail(i, "moment " + w[1] + " is defined twice");
            tl.moments.push_back(nm);
            // Set again after each push_back, because growing the vector can move the moments.
            m = &tl.moments.back();
        } else if (m) {
            m->code += f.Raw(i);
            m->code += '\n';
        } else if (!IsComment(t)) {
            f.Fail(i, "expected a [moment STEP] line");
        }
    }
    // The file may list the moments in any order. Sorting moves the moments themselves, so m must
    // not be used after this point. Each moment carries its own place, so errors still point at
    // the right lines.
    std::stable_sort(tl.moments.begin(), tl.moments.end(),
                     [](const PackMoment& a, const PackMoment& b) { return a.step < b.step; });
}

void ReadFont(const ResFile& rf, PackFont& fo) {
    PackLines f(rf.path.string());
    fo.name = rf.name;
    // A font without a face line is named after its resource file.
    fo.face = rf.name;
    bool hasImage = false;
    std::set<int32_t> codes;
    for (size_t i = 0; i < f.Count(); ++i) {
        std::string t = Pack_Trim(f.Raw(i)), key, v;
        if (IsComment(t)) continue;
        std::vector<std::string> w = Pack_Words(t);
        if (w[0] == "glyph") {
            if (w.size() != 8) f.Fail(i, "expected \"glyph CODE X Y W H ADVANCE OFFSET\"");
            PackGlyph g;
            // In the order of the words after "glyph", so that word k + 1 belongs to field k.
            // Changing the order here changes the file format.
            int32_t* fields[] = {&g.code, &g.x, &g.y, &g.w, &g.h, &g.advance, &g.offset};
            for (size_t k = 0; k < 7; ++k) {
                *fields[k] = Pack_Int(f, i, w[k + 1]);
                if (*fields[k] < -32768 || *fields[k] > 32767) f.Fail(i, "glyph values are 16-bit");
            }
            // The sign is tested first, so a negative code never enters the set. Codes are unique
            // afterwards, which also makes the order after the final sort definite.
            if (g.code < 0 || !codes.insert(g.code).second) f.Fail(i, "glyph code negative or defined twice");
            if (g.x < 0 || g.y < 0 || g.w < 0 || g.h < 0) f.Fail(i, "glyph rectangle must not be negative");
            fo.glyphs.push_back(g);
        } else if (!Pack_KeyValue(t, &key, &v)) f.Fail(i, "expected \"key = value\" or a glyph line");
        else if (key == "face") fo.face = v;
        else if (key == "size") fo.size = Pack_Int(f, i, v);
        else if (key == "bold") fo.bold = Pack_Bool(f, i, v);
        else if (key == "italic") fo.italic = Pack_Bool(f, i, v);
        else if (key == "first") fo.first = Pack_Int(f, i, v);
        else if (key == "last") fo.last = Pack_Int(f, i, v);
        else if (key == "charset") fo.charset = Pack_Int(f, i, v);
        else if (key == "antialias") fo.antialias = Pack_Int(f, i, v);
        else if (key == "xscale") fo.xscale = Pack_Float(f, i, v);
        else if (key == "yscale") fo.yscale = Pack_Float(f, i, v);
        else if (key == "image") {
            Use(rf.path.parent_path() / v);
            fo.image = Pack_ReadPng((rf.path.parent_path() / v).string(), f.Where(i), v);
            hasImage = true;
        } else f.Fail(i, "unknown key \"" + key + "\"");
    }
    // Checked after the loop, since first and last may come in either order and one of them may be
    // left at its default.
    if (fo.first < 0 || fo.first > 0xFFFF || fo.last < fo.first || fo.last > 0xFFFF)
        throw PackError(rf.path.string() + ": need 0 <= first <= last <= 65535");
    if (fo.charset < 0 || fo.charset > 255 || fo.antialias < 0 || fo.antialias > 254)
        throw PackError(rf.path.string() + ": charset must be 0 to 255 and antialias 0 to 254");
    if (!hasImage) throw PackError(rf.path.string() + ": a font needs \"image = FILE.png\"");
    // The image line may come after the glyph lines, so the rectangles can be checked only now.
    // The sums cannot overflow: both parts are at most 32767 and are added as 32-bit numbers. A
    // glyph may touch the edge: x 24 with w 8 fits an image 32 wide.
    for (const PackGlyph& g : fo.glyphs)
        if (g.x + g.w > fo.image.width || g.y + g.h > fo.image.height)
            throw PackError(rf.path.string() + ": glyph " + std::to_string(g.code) + " lies outside the image");
    std::sort(fo.glyphs.begin(), fo.glyphs.end(), [](const PackGlyph& a, const PackGlyph& b) { return a.code < b.code; });
}

std::vector<uint8_t> ReadBytes(const PackLines& f, size_t i, const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) f.Fail(i, "cannot read \"" + p.string() + "\"");
    // The extra parentheses around the first argument keep the line from being read as the
    // declaration of a function.
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The audio entry's size word is a signed 32-bit count.
    if (d.size() > size_t(INT32_MAX) - 8) f.Fail(i, "\"" + p.string() + "\" is too large for a game file");
    return d;
}

// The length is tested before the bytes are compared, so short or empty data gives false. For
// "WAVE" at offset 8 the data needs at least 12 bytes.
bool HasMagic(const std::vector<uint8_t>& d, size_t at, const char* magic) {
    size_t n = std::strlen(magic);
    return d.size() >= at + n && std::memcmp(d.data() + at, magic, n) == 0;
}

// The cast is needed because tolower is undefined for negative char values.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}

// Kinds 0 and 101 are uncompressed data in the game file, 102 and 103 Ogg
// data in the game file; 1 to 3 are legacy kinds, 100 an Ogg beside the game.
bool ValidSoundKind(int32_t k) { return (k >= 0 && k <= 3) || (k >= 100 && k <= 103); }

void ReadSound(const ResFile& rf, PackSound& s) {
    PackLines f(rf.path.string());
    s.name = rf.name;
    // SIZE_MAX stands for "no such line yet". The line numbers are kept so that the checks after
    // the loop can point at the line to blame.
    size_t fileLine = SIZE_MAX, kindLine = SIZE_MAX;
    for (size_t i = 0; i < f.Count(); ++i) {
        std::string t = Pack_Trim(f.Raw(i)), key, v;
        if (IsComment(t)) continue;
        if (!Pack_KeyValue(t, &key, &v)) f.Fail(i, "expected \"key = value\"");
        if (key == "file" || key == "external") {
            if (fileLine != SIZE_MAX) f.Fail(i, "a sound has one \"file\" or \"external\" line");
            if (v.empty()) f.Fail(i, "expected a file name");
            fileLine = i;
            s.fileWhere = f.Where(i);
            s.path = (rf.path.parent_path() / v).string();
            Use(s.path);
            // "file" loads the data into the game, and "external" notes the name without opening
            // the file. Both are marked as used, so an external sound lying in the folder is not
            // reported as a stray file.
            s.embedded = key == "file";
            if (s.embedded) s.data = ReadBytes(f, i, rf.path.parent_path() / v);
            // Drops any folder from the name: "music/theme.ogg" gives the file name "theme.ogg"
            // and the extension ".ogg", while path keeps the full way to the file.
            fs::path name = fs::path(v).filename();
            s.fileName = name.string();
            s.extension = name.extension().string();
        } else if (key == "kind") {
            s.kind = Pack_Int(f, i, v);
            if (!ValidSoundKind(s.kind)) f.Fail(i, "kind must be 0 to 3 or 100 to 103");
            kindLine = i;
            s.kindWhere = f.Where(i);
        } else if (key == "effects") s.effects = int32_t(Pack_U32(f, i, v));
        else if (key == "volume") {
            s.volume = Pack_Float(f, i, v);
            if (s.volume < 0) f.Fail(i, "volume must not be negative");
        } else if (key == "pan") {
            s.pan = Pack_Float(f, i, v);
            if (s.pan < -1 || s.pan > 1) f.Fail(i, "pan must be -1 to 1");
        } else if (key == "preload") s.preload = Pack_Bool(f, i, v);
        else f.Fail(i, "unknown key \"" + key + "\"");
    }
    if (fileLine == SIZE_MAX) throw PackError(rf.path.string() + ": a sound needs \"file = FILE\" or \"external = FILE\"");
    // Lower case serves these checks alone; s.extension keeps the spelling of the description.
    std::string ext = Lower(s.extension);
    if (ext != ".wav" && ext != ".ogg" && ext != ".mp3") f.Fail(fileLine, "a sound file must end in .wav, .ogg or .mp3");
    // Compares the content with the extension, so a renamed file is found while packing. Only
    // embedded data can be checked like this, as an external file was not read, and .mp3 files
    // pass without a look at their content.
    if (s.embedded && ext == ".wav" && !(HasMagic(s.data, 0, "RIFF") && HasMagic(s.data, 8, "WAVE")))
        f.Fail(fileLine, Pack_SoundFileIsNot(s.fileName, "a WAV file", s.data));
    if (s.embedded && ext == ".ogg" && !HasMagic(s.data, 0, "OggS"))
        f.Fail(fileLine, Pack_SoundFileIsNot(s.fileName, "an Ogg file", s.data));
    // These kinds play the data stored in the game file, so it must be
    // there and in the form the kind decodes.
    size_t at = kindLine != SIZE_MAX ? kindLine : fileLine;
    std::string k = std::to_string(s.kind);
    if (s.kind == 0 || s.kind >= 101) {
        if (!s.embedded) f.Fail(at, "kind " + k + " plays data from the game file: use \"file = FILE\"");
        if ((s.kind == 0 || s.kind == 101) && ext != ".wav") f.Fail(at, "kind " + k + " needs a .wav file");
        if (s.kind >= 102 && ext != ".ogg") f.Fail(at, "kind " + k + " needs an .ogg file");
    }
}

// "[vertex]", "[fragment]" or "[text N]": the source slot, -1 for other lines
// (HLSL attributes such as "[unroll]" stay code).
int ShaderSection(const PackLines& f, size_t i, const std::string& t) {
    // The named sections and [text N] share one set of slots, so naming a slot both ways in one
    // file is caught in ReadShader as given twice. For "[text 3]" the part between the prefix and
    // the bracket is one character, as the length is 8 and 8 - 7 = 1.
    if (t == "[vertex]") return kPackShaderVertex;
    if (t == "[fragment]") return kPackShaderFragment;
    if (t.rfind("[text ", 0) != 0 || t.back() != ']') return -1;
    int32_t n = Pack_Int(f, i, Pack_Trim(t.substr(6, t.size() - 7)));
    if (n < 0 || n >= kPackShaderTexts) f.Fail(i, "text slot must be 0 to 7");
    return n;
}

void ReadShader(const ResFile& rf, PackShader& sh) {
    PackLines f(rf.path.string());
    sh.name = rf.name;
    int cur = -1;
    for (size_t i = 0; i < f.Count(); ++i) {
        std::string t = Pack_Trim(f.Raw(i)), key, v;
        // Asked before anything else, because a section line also ends the section before it.
        // Other bracketed lines give -1 and go into the current text.
        int section = ShaderSection(f, i, t);
        if (section >= 0) {
            if (sh.hasText[section]) f.Fail(i, "this source is given twice");
            sh.hasText[section] = true;
            cur = section;
            continue;
        }
        if (cur >= 0) {
            // Once a section has begun, lines are kept raw. This comes before the IsComment test
            // so that preprocessor lines such as "#define" are not dropped as comments.
            sh.texts[cur] += f.Raw(i);
            sh.texts[cur] += '\n';
            continue;
        }
        if (IsComment(t)) continue;
        if (!Pack_KeyValue(t, &key, &v)) f.Fail(i, "expected \"key = value\" or a [vertex], [fragment] or [text N] line");
        if (key == "type") sh.type = Pack_Int(f, i, v);
        else if (key == "attributes") {
            for (const std::string& a : Pack_Words(v)) {
                if (!ValidName(a)) f.Fail(i, "attribute \"" + a + "\" must be letters, digits and _");
                sh.attributes.push_back(a);
            }
        } else f.Fail(i, "unknown key \"" + key + "\"");
    }
    if (!sh.hasText[kPackShaderVertex] || !sh.hasText[kPackShaderFragment])
        throw PackError(rf.path.string() + ": a shader needs [vertex] and [fragment] sections");
}

const std::map<std::string, int32_t> kExtFileKinds = {{"native", 1}, {"script", 2}, {"action", 3}, {"other", 4}};

// There is no return after the last line: this relies on Fail not coming back.
int32_t ExtKind(const PackLines& f, size_t i, const std::string& v) {
    if (v == "string") return kPackExtString;
    if (v == "real") return kPackExtReal;
    f.Fail(i, "expected real or string, got \"" + v + "\"");
}

// "function NAME [args=KIND,...] [result=KIND] [external=NAME] [call=cdecl|stdcall]"
PackExtFunction ReadExtFunction(const PackLines& f, size_t i, const std::vector<std::string>& w) {
    if (w.size() < 2 || !ValidName(w[1])) f.Fail(i, "expected \"function NAME [key=value ...]\"");
    PackExtFunction fn;
    // The external name starts out equal to the function's own, and an external= setting replaces
    // it.
    fn.name = fn.external = w[1];
    fn.where = f.Where(i);
    ForSettings(f, i, w, 2, [&](const std::string& k, const std::string& v) {
        if (k == "args") {
            size_t start = 0;
            while (start < v.size()) {
                // Without a further comma find gives npos, and min turns that into the end of the
                // text. "real,string" has its comma at 4: the first round takes "real" and goes on
                // at 5, the second takes "string" and sets start to 12, which ends the loop. An
                // empty args= gives no arguments; an empty entry between two commas is refused by
                // ExtKind.
                size_t comma = std::min(v.find(',', start), v.size());
                fn.args.push_back(ExtKind(f, i, v.substr(start, comma - start)));
                start = comma + 1;
            }
        } else if (k == "result") fn.result = ExtKind(f, i, v);
        else if (k == "external") {
            if (v.empty()) f.Fail(i, "external name is empty");
            fn.external = v;
        } else if (k == "call") {
            if (v == "cdecl") fn.call = kPackExtCdecl;
            else if (v == "stdcall") fn.call = kPackExtStdcall;
            else f.Fail(i, "call must be cdecl or stdcall");
        } else return false;
        return true;
    });
    if (fn.args.size() > 16) f.Fail(i, "a function takes at most 16 arguments");
    return fn;
}

void ReadExtension(const ResFile& rf, PackExtension& x) {
    PackLines f(rf.path.string());
    // The folder is the package's own name unless a folder line says otherwise.
    x.name = x.folder = rf.name;
    // The [file NAME] section that function and setting lines apply to; null until the first one.
    // It points into x.files and is set again whenever that grows.
    PackExtFile* file = nullptr;
    // Both sets span the whole package, so a function may not appear twice even in different files
    // of it.
    std::set<std::string> files, functions;
    for (size_t i = 0; i < f.Count(); ++i) {
        std::string t = Pack_Trim(f.Raw(i)), key, v;
        if (IsComment(t)) continue;
        if (t.rfind("[file", 0) == 0 && t.back() == ']') {
            // Cuts "[file" and the bracket off. The test of the sixth character below refuses
            // lines that merely begin alike, such as "[files a.dll]".
            std::string name = Pack_Trim(t.substr(5, t.size() - 6));
            if (name.empty() || (t[5] != ' ' && t[5] != '\t')) f.Fail(i, "expected \"[file NAME]\"");
            if (!files.insert(name).second) f.Fail(i, "file \"" + name + "\" is listed twice");
            x.files.emplace_back();
            file = &x.files.back();
            file->name = name;
            Use(rf.path.parent_path() / name);  // goes beside the game; not a stray file
            continue;
        }
        std::vector<std::string> w = Pack_Words(t);
        if (w[0] == "function") {
            if (!file) f.Fail(i, "a function belongs to a [file NAME] section");
            file->functions.push_back(ReadExtFunction(f, i, w));
            // The engine finds a package's function by name, first one only.
            if (!functions.insert(w[1]).second) f.Fail(i, "function \"" + w[1] + "\" is defined twice in this package");
            continue;
        }
        if (!Pack_KeyValue(t, &key, &v)) f.Fail(i, "expected \"key = value\", a [file NAME] or a function line");
        if (!file) {
            // Before the first section the one setting allowed is folder, so a kind or init line
            // that stands too early is refused with a hint and not silently applied to some file.
            if (key != "folder") f.Fail(i, "unknown key \"" + key + "\" (file settings follow a [file NAME] line)");
            if (v.empty()) f.Fail(i, "folder name is empty");
            x.folder = v;
        } else if (key == "kind") {
            auto k = kExtFileKinds.find(v);
            // Takes a name or its number: "script" and "2" are the same kind.
            file->kind = k != kExtFileKinds.end() ? k->second : Pack_Int(f, i, v);
            if (file->kind < 1 || file->kind > 4) f.Fail(i, "kind must be native, script, action, other or 1 to 4");
        } else if (key == "init" || key == "final") {
            // Only the form of the name is checked here. Whether it exists depends on scripts and
            // on functions further down this file, so ResolveAll decides that, using the place
            // noted below.
            if (!ValidName(v)) f.Fail(i, key + " must name a script or function of this package");
            (key == "init" ? file->init : file->final) = v;
            (key == "init" ? file->initWhere : file->finalWhere) = f.Where(i);
        } else f.Fail(i, "unknown key \"" + key + "\"");
    }
    // A native call passes strings only with up to four arguments; such a
    // function would never bind.
    for (const PackExtFile& fl : x.files)
        for (const PackExtFunction& fn : fl.functions)
            if (fl.kind == 1 && fn.args.size() > 4 &&
                std::find(fn.args.begin(), fn.args.end(), kPackExtString) != fn.args.end())
                throw PackError(fn.where + ": a native function with more than 4 arguments takes reals only");
}

template <typename T>
int32_t FindByName(const std::vector<T>& list, const std::string& name) {
    // Gives the first match, and the position it returns is the resource number. The comparison is
    // exact, including upper and lower case.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return int32_t(i);
    return -1;
}

template <typename T>
void Resolve(PackRef& r, const std::vector<T>& list, const char* kind) {
    // An empty name is a reference left out or written as "none", and it is not an error; -1
    // stands for no resource.
    if (r.name.empty()) {
        r.index = -1;
        return;
    }
    r.index = FindByName(list, r.name);
    if (r.index < 0) throw PackError(r.where + ": unknown " + kind + " \"" + r.name + "\"");
}

// Runs once, after all folders are read, because references go both ways: objects name sprites,
// rooms name objects, and objects name each other. It must not run twice, as the instance and tile
// counters would move on again.
void ResolveAll(PackGame& g) {
    for (PackObject& o : g.objects) {
        Resolve(o.sprite, g.sprites, "sprite");
        Resolve(o.mask, g.sprites, "sprite");
        Resolve(o.parent, g.objects, "object");
        for (PackEvent& e : o.events)
            if (!e.collideWith.name.empty()) {
                Resolve(e.collideWith, g.objects, "object");
                // A named collision takes the other object's number as its event number. This must
                // happen before the sort below, which orders by that number.
                e.sub = e.collideWith.index;
            }
        // Orders events by kind, then number, which puts equal pairs side by side for the check
        // that follows. That check finds what ReadObject could not: if obj_wall is object 3,
        // "collision obj_wall" and "collision 3" both end up as kind 4, number 3.
        std::sort(o.events.begin(), o.events.end(), [](const PackEvent& a, const PackEvent& b) {
            return a.kind != b.kind ? a.kind < b.kind : a.sub < b.sub;
        });
        for (size_t k = 1; k < o.events.size(); ++k)
            if (o.events[k].kind == o.events[k - 1].kind && o.events[k].sub == o.events[k - 1].sub)
                throw PackError("objects/" + o.name + ".txt: the collision event with object " +
                                std::to_string(o.events[k].sub) + " is defined twice");
    }
    // Instances and tiles take ids above the header's counters, in order.
    int32_t nextInstance = g.lastInstanceId, nextTile = g.lastTileId;
    // The counters run on across rooms in the order of their names, not in room_order. With
    // last_instance_id at 500, two instances in the first room get 501 and 502, and the second
    // room goes on at 503.
    for (PackRoom& r : g.rooms) {
        for (PackRoomBackground& b : r.backgrounds) Resolve(b.image, g.backgrounds, "background");
        for (PackRoomView& v : r.views) Resolve(v.follow, g.objects, "object");
        for (PackInstance& in : r.instances) {
            Resolve(in.object, g.objects, "object");
            in.id = ++nextInstance;
        }
        for (PackTile& t : r.tiles) {
            Resolve(t.background, g.backgrounds, "background");
            t.id = ++nextTile;
        }
    }
    // The header's counters must name the highest ids in use, so they are written back after the
    // ids were handed out.
    g.lastInstanceId = nextInstance;
    g.lastTileId = nextTile;
    for (PackRef& r : g.roomOrder) Resolve(r, g.rooms, "room");
    for (const PackSound& s : g.sounds) {
        // Waits until now because the answer lies in game.txt and the sound's own file cannot know
        // it. Word 2 is the one game.txt calls new_audio.
        if (s.kind >= 100 && g.options[2] == 0)
            throw PackError(s.kindWhere + ": kind " + std::to_string(s.kind) +
                            " is for the new audio system: set new_audio = 1 in game.txt");
    }
    // Function ids count through all packages, by package name, then file, then line: a package
    // with two functions takes 0 and 1, and the next one starts at 2.
    int32_t nextFunction = 0;
    for (PackExtension& x : g.extensions) {
        for (PackExtFile& fl : x.files)
            for (PackExtFunction& fn : fl.functions) fn.id = nextFunction++;
        // Init and final names run a game script or a function of this package.
        auto known = [&](const std::string& name) {
            // Scripts of the game are looked at first, then the functions in all files of this
            // package; another package's functions do not count.
            if (FindByName(g.scripts, name) >= 0) return true;
            for (const PackExtFile& fl : x.files)
                if (FindByName(fl.functions, name) >= 0) return true;
            return false;
        };
        for (const PackExtFile& fl : x.files) {
            if (!fl.init.empty() && !known(fl.init))
                throw PackError(fl.initWhere + ": unknown script or function \"" + fl.init + "\"");
            if (!fl.final.empty() && !known(fl.final))
                throw PackError(fl.finalWhere + ": unknown script or function \"" + fl.final + "\"");
        }
    }
    // Without a room_order all rooms run in the order of their numbers. The index is filled in
    // directly because the references in roomOrder were resolved further up.
    if (g.roomOrder.empty())
        for (size_t i = 0; i < g.rooms.size(); ++i) g.roomOrder.push_back({g.rooms[i].name, "", int32_t(i)});
}

template <typename T, typename Fn>
void ReadAll(const fs::path& dir, const char* ext, std::vector<T>& out, Fn read) {
    // Adds the entry first and lets the reader fill it in place, so an entry's position matches
    // that of its file in the sorted list.
    for (const ResFile& rf : ListFolder(dir, ext)) {
        out.emplace_back();
        read(rf, out.back());
    }
}



// The folders a description is read from, with the extension of their
// resource files.
const std::pair<const char*, const char*> kResourceFolders[] = {
    {"scripts", ".qsl"},    {"objects", ".txt"},   {"rooms", ".txt"}, {"sprites", ".txt"},
    {"backgrounds", ".txt"}, {"paths", ".txt"},    {"timelines", ".txt"}, {"fonts", ".txt"},
    {"sounds", ".txt"},     {"shaders", ".txt"},   {"extensions", ".txt"},
};

// Names starting with a dot, such as ".git", are left out of the warnings, and WarnUnread does not
// look inside such folders.
bool Hidden(const fs::path& p) { return p.filename().string().rfind('.', 0) == 0; }

// Says which files of the folder nothing was read from: a folder the packer
// does not know (none of whose files a description named), and in a
// resource folder a file that is neither a resource nor named by one.
void WarnUnread(const fs::path& dir, const Reading& reading) {
    // Needs the finished set of used files, so it can run only after all readers. It looks into
    // the subfolders of the description; files lying directly beside game.txt are not reported.
    std::map<std::string, const char*> known;
    for (const auto& [folder, ext] : kResourceFolders) known[folder] = ext;
    const auto used = [&](const fs::path& p) { return reading.used.count(Canonical(p)) != 0; };
    std::error_code ec;
    std::vector<fs::path> top;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_directory() && !Hidden(e.path())) top.push_back(e.path());
    // Sorted here and below so that the warnings come in the same order each time, whatever order
    // the file system lists.
    std::sort(top.begin(), top.end());
    for (const fs::path& sub : top) {
        const std::string name = sub.filename().string();
        std::vector<fs::path> files;
        for (auto it = fs::recursive_directory_iterator(sub, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (Hidden(it->path())) {
                // Skipping the entry alone would still walk into a hidden folder, so the descent
                // is called off as well.
                if (it->is_directory()) it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file()) files.push_back(it->path());
        }
        std::sort(files.begin(), files.end());
        auto k = known.find(name);
        if (k == known.end()) {
            // A single used file clears the whole folder: if a sprite takes its frames from an
            // "art" folder, that folder is known to be wanted and its other files are not
            // mentioned.
            if (std::none_of(files.begin(), files.end(), used)) {
                std::string hint;
                // Recognises a missing "s", an extra "s" and wrong case: "object", "objectss" and
                // "Objects" all suggest "objects".
                for (const auto& [folder, ext] : kResourceFolders)
                    if (name + "s" == folder || name == std::string(folder) + "s" || Lower(name) == folder)
                        hint = " (did you mean " + std::string(folder) + "/?)";
                Warn(sub.string() + "/: the packer reads no folder of this name; its files are skipped" + hint);
            }
            continue;
        }
        for (const fs::path& file : files) {
            // The first test repeats what ListFolder accepts, directly in the folder and with the
            // right extension. A description in a subfolder is therefore reported, as no reader
            // saw it, unless another file names it.
            const bool resource = file.parent_path() == sub && file.extension() == k->second;
            if (resource || used(file)) continue;
            Warn(file.string() + ": skipped: " + name + "/ holds " + k->second + " files" +
                 (name == "scripts" ? "" : " and the files they name") + ", and this is neither");
        }
    }
}

}  // namespace

PackGame Pack_ReadDescription(const std::string& dirName) {
    fs::path dir(dirName);
    std::error_code ec;
    // The overload with ec keeps a file system error from being thrown as a different exception;
    // it leads to the same message as a missing file.
    if (!fs::is_regular_file(dir / "game.txt", ec)) throw PackError(dirName + ": no game.txt in this folder");
    PackGame g;
    Reading reading;
    // Lets warnings land directly in the game that is returned. The pointer is used only before
    // the return.
    reading.warnings = &g.warnings;
    // Clears g_reading on every way out, a thrown PackError included; otherwise the global would
    // go on pointing at a record whose stack frame is gone.
    struct Current {
        explicit Current(Reading* r) { g_reading = r; }
        ~Current() { g_reading = nullptr; }
    } current(&reading);
    ReadGame(dir / "game.txt", g);
    for (const ResFile& rf : ListFolder(dir / "scripts", ".qsl")) {
        PackLines f(rf.path.string());
        std::string src;
        for (size_t i = 0; i < f.Count(); ++i) {
            src += f.Raw(i);
            src += '\n';
        }
        g.scripts.push_back({rf.name, src, f.CodeAt(0)});
    }
    ReadAll(dir / "objects", ".txt", g.objects, ReadObject);
    ReadAll(dir / "rooms", ".txt", g.rooms, ReadRoom);
    ReadAll(dir / "sprites", ".txt", g.sprites, ReadSprite);
    ReadAll(dir / "backgrounds", ".txt", g.backgrounds, ReadBackground);
    ReadAll(dir / "paths", ".txt", g.paths, ReadPath);
    ReadAll(dir / "timelines", ".txt", g.timelines, ReadTimeLine);
    ReadAll(dir / "fonts", ".txt", g.fonts, ReadFont);
    ReadAll(dir / "sounds", ".txt", g.sounds, ReadSound);
    ReadAll(dir / "shaders", ".txt", g.shaders, ReadShader);
    ReadAll(dir / "extensions", ".txt", g.extensions, ReadExtension);
    // Comes after all folders, since a reference may lead to any of them, and before Pack_Compile
    // can use the game, which relies on the final order of events.
    ResolveAll(g);
    for (PackSound& s : g.sounds) Pack_CheckSound(s, g.options[2] != 0, &g.warnings);
    // Must stay after the last reader, or files that are read later would be called skipped, and
    // inside this function, where g_reading still takes the warnings.
    WarnUnread(dir, reading);
    // The engine refuses to start a game without a room; say so now.
    if (g.rooms.empty())
        throw PackError(dirName + ": the game has no rooms (add one as rooms/NAME.txt, see tools/packer/README.md)");
    return g;
}

void Pack_EachCode(const PackGame& game, const std::function<void(const std::string& source, const PackCodeAt& at)>& visit) {
    auto each = [&](const std::string& source, const PackCodeAt& at) {
        if (!source.empty()) visit(source, at);
    };
    for (const PackScript& script : game.scripts) each(script.source, script.at);
    for (const PackTimeLine& line : game.timelines)
        for (const PackMoment& moment : line.moments) each(moment.code, moment.at);
    for (const PackObject& object : game.objects)
        for (const PackEvent& event : object.events) each(event.code, event.at);
    for (const PackRoom& room : game.rooms) {
        each(room.code, room.codeAt);
        for (const PackInstance& instance : room.instances) each(instance.code, instance.at);
    }
}

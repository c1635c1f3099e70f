// The reference as Markdown and as one self-contained HTML page with a search
// box; see Reference.h.
#include "Reference.h"

#include <algorithm>
#include <map>

namespace {

// Both documents print this command. The Markdown takes it as it is inside a code span, while the
// page passes it through Html, which turns its && into &amp;&amp;.
const char* const kRegenerate =
    "cmake --build --preset release --target qmref && build/release/tools/qmref .";

// One row of a function table: the entry's words, or the registered count
// alone while the entry is missing; with what its families and its example
// add.
struct Row {
    // For a function, an empty call is the mark of a missing entry, and both writers then fall
    // back to the bare name. In that case kinds holds the registered count as words instead of a
    // list of arguments.
    std::string name, call, kinds, returns, text;
    // Kept beside kinds, which is already formatted text, because the page has to put tags around
    // each kind and so formats the arguments again.
    std::vector<RefArg> args;
    std::vector<std::string> see;  // the families' names, without its own
    std::string notes;             // the notes of the families whose see-also names it, one after the other
    std::string example;           // its lines, each ended by a line break
};

// A member ending in an underscore stands for a prefix, any other must match whole: "ini_" takes
// in "ini_open", but "ini" does not. Members must not be empty, since back() is called on them. A
// name shorter than the prefix simply compares unequal.
bool InFamily(const RefFamily& family, const std::string& name) {
    for (const std::string& m : family.members)
        if (m == name || (m.back() == '_' && name.compare(0, m.size(), m) == 0)) return true;
    return false;
}

// What the families of a name and its example add to its row: every
// member points to the family's see-also names, and the members among those
// carry the note (not every member: the pages stay small).
void AddExtras(const RefData& data, Row* row) {
    // Families are taken in the order of the data, and that order decides the order of the
    // see-also names and of the notes in the row.
    for (const RefFamily& f : data.families) {
        // A name reached through two families is listed once, and a row never points to itself.
        // With see-also names a and b, the row of a gets b, the row of b gets a, and any other
        // member gets both.
        if (InFamily(f, row->name))
            for (const std::string& s : f.see)
                if (s != row->name && std::find(row->see.begin(), row->see.end(), s) == row->see.end()) row->see.push_back(s);
        // Here the name must stand in the see-also list literally; the prefix rule of InFamily
        // applies to members only. A see-also name that is not also a member gets no note in its
        // own row.
        if (InFamily(f, row->name) && std::find(f.see.begin(), f.see.end(), row->name) != f.see.end())
            row->notes += (row->notes.empty() ? "" : " ") + f.note;
    }
    // If two examples carry the same name, the last one wins, because the assignment replaces the
    // earlier text.
    for (const RefExample& e : data.examples)
        if (e.name == row->name) row->example = e.code;
}

// "x, y: real; string: any": neighbours of one kind share it.
std::string Kinds(const std::vector<RefArg>& args) {
    // For x real, y real, string any: x is followed by a comma because y has the same kind, y then
    // closes the run with ": real; ", and string ends the text with ": any". No arguments give an
    // empty string.
    std::string out;
    for (size_t i = 0; i < args.size(); ++i) {
        out += args[i].name;
        if (i + 1 < args.size() && args[i + 1].kind == args[i].kind) {
            out += ", ";
            continue;
        }
        out += ": " + args[i].kind + (i + 1 < args.size() ? "; " : "");
    }
    return out;
}

// Both writers start from this one result of Collect, so the two documents show the same rows,
// order and counts.
struct Groups {
    // A vector of pairs and not a map, since a map would sort the groups by name and lose the
    // order of registration.
    std::vector<std::pair<std::string, std::vector<Row>>> functions;
    std::vector<Row> variables;  // call is the index, returns the read-only mark
    size_t functionCount = 0;
};

// The registered tables decide which rows exist, and the reference data only supplies their words.
// An entry whose name is not registered makes no row here.
Groups Collect(const RefData& data, const Registered& registered) {
    // These maps hold pointers into data, which stays unchanged for the whole call. With two
    // entries of one name the first counts, since emplace does not replace a key it already has.
    std::map<std::string, const RefFunction*> functions;
    for (const RefFunction& f : data.functions) functions.emplace(f.name, &f);
    std::map<std::string, const RefVariable*> variables;
    for (const RefVariable& v : data.variables) variables.emplace(v.name, &v);

    Groups out;
    // Each group scans the whole list of functions again. A group without functions still gets its
    // heading with a count of 0, and a function whose group is not in this list appears nowhere
    // and is not counted.
    for (const std::string& group : registered.groups) {
        std::vector<Row> rows;
        for (const RegisteredFunction& r : registered.functions) {
            if (r.group != group) continue;
            const auto found = functions.find(r.name);
            if (found == functions.end()) {
                // A negative count means the function was registered as taking any number of
                // arguments.
                const std::string count = r.args < 0 ? "any number" : std::to_string(r.args);
                // A function registered with 2 arguments shows "2 (no entry yet)" here. The row
                // skips AddExtras, so it has no see-also names, notes or example even if a family
                // names it.
                rows.push_back({r.name, "", count + " (no entry yet)", "", "", {}, {}, "", ""});
                continue;
            }
            const RefFunction& f = *found->second;
            rows.push_back({r.name, r.name + "(" + f.call + ")", Kinds(f.args), f.returns, f.text, f.args, {}, "", ""});
            // The pointer from back() holds only until the next push_back may move the rows, so
            // AddExtras uses it at once and keeps nothing.
            AddExtras(data, &rows.back());
        }
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
        // The count must be taken before the next statement, which moves the rows away.
        out.functionCount += rows.size();
        out.functions.emplace_back(group, std::move(rows));
    }
    for (const RegisteredVariable& r : registered.variables) {
        const auto found = variables.find(r.name);
        const std::string mark = r.canSet ? "" : "read-only";
        // Unlike a function without an entry, such a variable still goes through AddExtras below,
        // so it can show see-also names, notes and an example.
        if (found == variables.end()) out.variables.push_back({r.name, "", "(no entry yet)", mark, "", {}, {}, "", ""});
        else out.variables.push_back({r.name, found->second->index, found->second->kind, mark, found->second->text, {}, {}, "", ""});
        AddExtras(data, &out.variables.back());
    }
    // Variables form one list sorted by name. Constants do not pass through here; both writers
    // print them in registered order.
    std::sort(out.variables.begin(), out.variables.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
    return out;
}

// A bare pipe would end the table cell, even inside a code span, so "a|b" becomes "a\|b". Only
// pipes are changed: a line break would still end the table row, so the text has to be a single
// line.
std::string Cell(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '|' ? std::string("\\|") : std::string(1, c);
    return out;
}

// Text for HTML, with `code` spans made <code>.
std::string Html(const std::string& text, bool spans = true) {
    std::string out;
    bool inCode = false;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '`':
                if (spans) {
                    out += inCode ? "</code>" : "<code>";
                    inCode = !inCode;
                    break;
                }
                // With spans off, a backtick is copied like an ordinary character.
                [[fallthrough]];
            default: out += c;
        }
    }
    // An odd number of backticks leaves a span open; closing it here keeps the rest of the page
    // from being drawn as code.
    if (inCode) out += "</code>";
    return out;
}

// The lines of an example, without their line breaks.
std::vector<std::string> ExampleLines(const std::string& code) {
    std::vector<std::string> lines;
    size_t at = 0;
    // For "a\nb\n" this gives a and b. The last line break adds no empty third line, because the
    // position then equals the size and the loop ends. An empty line in the middle is kept as an
    // empty string.
    while (at < code.size()) {
        const size_t end = code.find('\n', at);
        lines.push_back(code.substr(at, end - at));
        // A last line without a line break ends here. Going on would add 1 to npos, which wraps to
        // 0, and the loop would start over without end.
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

// The families' see-also names and notes and the example, after a row's text
// in a Markdown cell.
std::string MarkdownExtras(const Row& r) {
    // Each part starts with its own space, since the result is put directly behind the row's text.
    // A row without extras gives an empty string.
    std::string out;
    if (!r.see.empty()) {
        out += " See also:";
        for (size_t i = 0; i < r.see.size(); ++i) out += std::string(i ? ", " : " ") + "`" + r.see[i] + "`";
        out += ".";
    }
    if (!r.notes.empty()) out += " " + r.notes;
    // A table cell must stay on one line of Markdown, so each line of the example becomes its own
    // code span after a <br>.
    if (!r.example.empty()) {
        out += " Example:";
        for (const std::string& line : ExampleLines(r.example)) out += "<br>`" + line + "`";
    }
    // The pipes of names, notes and example are escaped once, here; a caller that passed the
    // result through Cell again would double the backslashes' work and spoil the text.
    return Cell(out);
}

// "x, y: real; string: any" with each kind marked, for the page's script to
// explain when the mouse is on it.
std::string KindsHtml(const std::vector<RefArg>& args) {
    // Groups the arguments just as Kinds does, so a change to the grouping belongs in both. Names
    // and kinds are escaped one by one, because escaping the finished text would destroy the <i>
    // tags.
    std::string out;
    for (size_t i = 0; i < args.size(); ++i) {
        out += Html(args[i].name);
        if (i + 1 < args.size() && args[i + 1].kind == args[i].kind) {
            out += ", ";
            continue;
        }
        // The page's script looks up the text inside <i> in the table of kinds. It must therefore
        // equal a kind's word exactly, or the mouse shows no explanation; punctuation stays
        // outside the tag.
        out += ": <i>" + Html(args[i].kind) + "</i>" + (i + 1 < args.size() ? "; " : "");
    }
    return out;
}

// The families' see-also names (linked to their rows) and notes, and the
// example, after a row's text in the page.
std::string HtmlExtras(const Row& r) {
    // The class names also and ex are read by the page's script, which leaves out elements
    // carrying them when it gathers a row's words. Renaming them here alone would make a search
    // find rows by their neighbours' names.
    std::string out;
    if (!r.see.empty() || !r.notes.empty()) {
        out += "<div class=\"also\">";
        if (!r.see.empty()) {
            out += "See also:";
            // Each link goes to the id of a row, which is the plain registered name. A see-also
            // name has to be written exactly like that, without arguments or index, for the link
            // to arrive.
            for (size_t i = 0; i < r.see.size(); ++i)
                out += std::string(i ? ", " : " ") + "<a href=\"#" + r.see[i] + "\"><code>" + r.see[i] + "</code></a>";
            out += ". ";
        }
        out += Html(r.notes) + "</div>";
    }
    // Cuts off the final line break, which would add an empty line to the box. This relies on the
    // example ending with one; otherwise its last character would be lost. The check for an empty
    // example also keeps size() - 1 from wrapping.
    if (!r.example.empty()) out += "<pre class=\"ex\">" + Html(r.example.substr(0, r.example.size() - 1), false) + "</pre>";
    return out;
}

// Used in the Markdown only. The page states the same rules in its own shorter introduction, so a
// change to how calls are shown or counted needs both texts edited.
const char* const kIntroFunctions =
    "By group, in the order the engine registers them, each group's names sorted. A\n"
    "call shows the arguments' names; the arguments column gives their kinds (see\n"
    "[Kinds](#kinds)). A function with a fixed number of arguments must be given\n"
    "exactly that many (`qmpack pack` stops on a call with another count); one whose\n"
    "call shows `[ ]` (may be left out) or `...` (any number of times) takes any\n"
    "number and checks them itself. Every function gives a value: \"none\" means 0,\n"
    "and a number in the returns column is the value the call always gives. A\n"
    "function of a family (the audio engine, INI files, physics, ...) names the\n"
    "others it goes with and what it needs; many have a short example.\n";

}  // namespace

// Builds the whole document as a string and writes no file. Nothing but the two arguments, the
// kinds and fixed text goes into it, with no date or path, so an unchanged source gives the same
// text again.
std::string Reference_Markdown(const RefData& data, const Registered& registered) {
    const Groups groups = Collect(data, registered);
    std::string out =
        "# Built-in functions, variables and constants\n"
        "\n"
        "Everything QSL code can name without defining it. Generated from the engine's\n"
        "registration tables and the reference files beside them (`src/**/*.ref`): do\n"
        "not edit; after a change to the built-ins or their entries run\n"
        "`" + std::string(kRegenerate) + "`\n"
        "(a test fails while this file or `docs/functions.html`, the same reference as\n"
        "one searchable page, is out of date).\n"
        "\n"
        "Besides these, every resource's name (`obj_player`, `spr_coin`, `snd_coin`,\n"
        "`rm_two`, a script's name, ...) is a constant holding its number, and a script\n"
        "is called like a function with any number of arguments (`argument0`,\n"
        "`argument1`, ... inside it).\n"
        "\n"
        "- [Kinds](#kinds)\n"
        "- [Functions](#functions): " + std::to_string(groups.functionCount) + "\n"
        "- [Variables](#variables): " + std::to_string(groups.variables.size()) + "\n"
        "- [Constants](#constants): " + std::to_string(registered.constants.size()) + "\n"
        "\n"
        "## Kinds\n"
        "\n"
        "What an argument, a result or a variable holds. Every value is a number or a\n"
        "text; the kinds say which number.\n"
        "\n"
        "| kind | meaning |\n|---|---|\n";
    for (const RefKind& k : Reference_Kinds()) out += "| " + std::string(k.word) + " | " + Cell(k.meaning) + " |\n";
    out += "\n## Functions\n\n";
    out += kIntroFunctions;
    for (const auto& [group, rows] : groups.functions) {
        out += "\n### " + group + " (" + std::to_string(rows.size()) + ")\n\n";
        out += "| function | arguments | returns | what it does |\n|---|---|---|---|\n";
        for (const Row& r : rows) {
            const std::string call = r.call.empty() ? r.name : r.call;
            // Kinds and text are escaped here, while MarkdownExtras returns text that is already
            // escaped and is added as it is.
            out += "| `" + call + "` | " + Cell(r.kinds) + " | " + r.returns + " | " + Cell(r.text) + MarkdownExtras(r) + " |\n";
        }
    }
    out +=
        "\n## Variables\n"
        "\n"
        "The built-in variables: most belong to the instance running the code (`x`, `y`,\n"
        "`sprite_index`, `alarm[0]`), others to the game (`room`, `score`, `lives`,\n"
        "`mouse_x`). A read-only one cannot be assigned; one shown with `[ ]` is read\n"
        "with an index in that range.\n"
        "\n"
        "| variable | kind | | what it holds |\n|---|---|---|---|\n";
    for (const Row& r : groups.variables) {
        // For a variable, call holds the index, so an array shows its range directly behind the
        // name and a plain variable shows the name alone.
        const std::string name = r.name + r.call;
        out += "| `" + name + "` | " + r.kinds + " | " + r.returns + " | " + Cell(r.text) + MarkdownExtras(r) + " |\n";
    }
    out +=
        "\n## Constants\n"
        "\n"
        "Colours are numbers 0xBBGGRR (`c_red` is 255, 0x0000FF); key codes (`vk_left`)\n"
        "are those of the keyboard events.\n"
        "\n"
        "| constant | value |\n|---|---|\n";
    for (const RegisteredConstant& c : registered.constants) {
        // A value starting with a double quote is a text and is put in a code span with its pipes
        // escaped; a number such as 255 is written bare. The check for an empty value comes first
        // and leaves that cell blank.
        const std::string value = c.value.empty() || c.value[0] != '"' ? c.value : "`" + Cell(c.value) + "`";
        out += "| `" + c.name + "` | " + value + " |\n";
    }
    return out;
}

// The script at the end finds its way by this markup: table.s, tr.h, rows with an id, the heading
// before each table, and the ids of the kinds section. Changes to those have to be made in both
// places.
std::string Reference_Html(const RefData& data, const Registered& registered) {
    const Groups groups = Collect(data, registered);
    // Four columns of fixed widths: a long call wraps inside its own.
    const char* const columns =
        "<colgroup><col style=\"width:30%\"><col style=\"width:19%\"><col style=\"width:10%\"><col></colgroup>\n";
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width\">\n"
        "<title>Quillmere built-ins</title>\n"
        "<style>\n"
        "body{font:15px/1.4 sans-serif;margin:0 2em 2em;max-width:80em}\n"
        "h1{font-size:150%;margin:.6em 0 .2em}\n"
        "#bar{position:sticky;top:0;background:#fff;padding:.6em 0;border-bottom:1px solid #ccc;z-index:1}\n"
        "#q{font-size:16px;width:30em;max-width:90%;padding:.3em}\n"
        "table{border-collapse:collapse;width:100%;table-layout:fixed}\n"
        "td,th{border-bottom:1px solid #e4e4e4;padding:.25em .5em;text-align:left;vertical-align:top;overflow-wrap:break-word}\n"
        "td:first-child{overflow-wrap:anywhere}\n"
        "th.g{background:#f2f2f2;font-size:110%}\n"
        "code{font-family:monospace;background:#f6f6f6}\n"
        ".k{color:#555}\n"
        ".k i{font-style:normal;border-bottom:1px dotted #999;cursor:help}\n"
        ".also{color:#444;font-size:92%;margin-top:.3em}\n"
        "pre.ex{background:#f4f6f8;margin:.35em 0 .1em;padding:.3em .5em;white-space:pre-wrap;font-size:92%}\n"
        "</style>\n</head>\n<body>\n"
        "<h1>Built-in functions, variables and constants</h1>\n"
        "<div id=\"bar\"><input id=\"q\" type=\"search\" placeholder=\"Search names and descriptions\" autofocus> "
        "<span id=\"n\"></span></div>\n"
        "<p id=\"intro\">Everything QSL code can name without defining it: a call shows the arguments' names, the next "
        "column their kinds (the mouse on a kind tells what it is; all are listed at the <a href=\"#kinds\">end</a>). "
        "A function whose call shows <code>[ ]</code> (may be left out) or <code>...</code> "
        "(any number of times) takes any number of arguments; the others take exactly the ones shown. "
        "&quot;none&quot; means the call gives 0, a number in the returns column the value it always gives. A function "
        "of a family names the others it goes with and what it needs, and many show an example. Every resource's "
        "name is a constant holding its number, and a script is called like a function. The language itself is in "
        "docs/language.md. Generated from the engine's tables: <code>" +
        Html(kRegenerate, false) + "</code>.</p>\n";
    // Class s marks a table the search covers. Its heading must remain the element directly before
    // it, because the script hides a table without hits together with its previous sibling.
    out += "<h2>Functions (" + std::to_string(groups.functionCount) + ")</h2>\n<table class=\"s\">\n" + columns +
           "<tr><th>function</th><th>arguments</th><th>returns</th><th>what it does</th></tr>\n";
    for (const auto& [group, rows] : groups.functions) {
        // A group heading has class h and no id, so it is neither searched nor counted. The script
        // shows it while any row between it and the next heading is visible.
        out += "<tr class=\"h\"><th class=\"g\" colspan=\"4\">" + Html(group) + " (" + std::to_string(rows.size()) +
               ")</th></tr>\n";
        for (const Row& r : rows) {
            // A row without an entry has no args, so KindsHtml would return nothing; its count is
            // taken from the kinds text instead.
            const std::string kinds = r.call.empty() ? Html(r.kinds) : KindsHtml(r.args);
            out += "<tr id=\"" + r.name + "\"><td><code>" + Html(r.call.empty() ? r.name : r.call, false) +
                   "</code></td><td class=\"k\">" + kinds + "</td><td class=\"k\">" + r.returns + "</td><td>" +
                   Html(r.text) + HtmlExtras(r) + "</td></tr>\n";
        }
    }
    out += "</table>\n<h2>Variables (" + std::to_string(groups.variables.size()) + ")</h2>\n<table class=\"s\">\n" +
           columns + "<tr><th>variable</th><th>kind</th><th></th><th>what it holds</th></tr>\n";
    for (const Row& r : groups.variables) {
        const std::string name = r.name + r.call;
        // The id is the name without its index, so see-also links reach an array variable too. The
        // kind is written without <i>, so it gets no explanation under the mouse.
        out += "<tr id=\"" + r.name + "\"><td><code>" + Html(name, false) + "</code></td><td class=\"k\">" +
               Html(r.kinds) + "</td><td class=\"k\">" + r.returns + "</td><td>" + Html(r.text) + HtmlExtras(r) +
               "</td></tr>\n";
    }
    out += "</table>\n<h2>Constants (" + std::to_string(registered.constants.size()) +
           ")</h2>\n<table class=\"s\">\n<colgroup><col style=\"width:40%\"><col></colgroup>\n"
           "<tr><th>constant</th><th>value</th></tr>\n";
    // The id makes a constant's row searchable, by name and by value. Functions, variables and
    // constants share these ids, and a link to a name present in two tables would go to the first.
    for (const RegisteredConstant& c : registered.constants)
        out += "<tr id=\"" + c.name + "\"><td><code>" + c.name + "</code></td><td>" + Html(c.value, false) + "</td></tr>\n";
    // This table lacks class s, so its rows are not searched; the surrounding div lets the script
    // hide the whole section during a search.
    out += "</table>\n<div id=\"kindsection\"><h2 id=\"kinds\">Kinds</h2>\n<p>What an argument, a result or a variable holds. Every value is a "
           "number or a text; the kinds say which number.</p>\n<table id=\"kindtable\">\n"
           "<colgroup><col style=\"width:20%\"><col></colgroup>\n";
    for (const RefKind& k : Reference_Kinds())
        out += "<tr><td>" + std::string(k.word) + "</td><td>" + Html(k.meaning) + "</td></tr>\n";
    // Backslashes are doubled for C++, so the page receives \s and \+. The script stands at the
    // end of the body because it reads the finished tables at once. It stores each row's
    // lower-case words in an array parallel to the rows. The filter must set the rows first, as
    // headings and tables are then shown or hidden by what is left visible. The last call applies
    // a search from the address and fills in the count.
    out +=
        "</table></div>\n"
        "<script>\n"
        "// Shows the rows holding every word typed, and the group headings above them;\n"
        "// while a search is on, its results come right under the search box.\n"
        "var q = document.getElementById('q'), n = document.getElementById('n');\n"
        "var intro = document.getElementById('intro');\n"
        "var rows = document.querySelectorAll('table.s tr[id]');\n"
        "// A row is found by its own words, not by the names its family points to.\n"
        "function own(node) {\n"
        "  if (node.classList && (node.classList.contains('also') || node.classList.contains('ex'))) return '';\n"
        "  if (!node.childNodes.length) return node.textContent + ' ';\n"
        "  return Array.prototype.map.call(node.childNodes, own).join('');\n"
        "}\n"
        "var text = Array.prototype.map.call(rows, function (r) { return own(r).toLowerCase(); });\n"
        "function filter() {\n"
        "  var words = q.value.toLowerCase().split(/\\s+/).filter(Boolean), shown = 0;\n"
        "  for (var i = 0; i < rows.length; i++) {\n"
        "    var hit = words.every(function (w) { return text[i].indexOf(w) >= 0; });\n"
        "    rows[i].style.display = hit ? '' : 'none';\n"
        "    if (hit) shown++;\n"
        "  }\n"
        "  document.querySelectorAll('tr.h').forEach(function (h) {\n"
        "    var r = h.nextElementSibling, any = false;\n"
        "    for (; r && !r.classList.contains('h'); r = r.nextElementSibling) if (r.style.display !== 'none') any = true;\n"
        "    h.style.display = any ? '' : 'none';\n"
        "  });\n"
        "  intro.style.display = words.length ? 'none' : '';\n"
        "  document.getElementById('kindsection').style.display = words.length ? 'none' : '';\n"
        "  // A table without a row found goes, with its heading.\n"
        "  document.querySelectorAll('table.s').forEach(function (t) {\n"
        "    var any = Array.prototype.some.call(t.querySelectorAll('tr[id]'), function (r) { return r.style.display !== 'none'; });\n"
        "    t.style.display = t.previousElementSibling.style.display = any || !words.length ? '' : 'none';\n"
        "  });\n"
        "  n.textContent = words.length ? shown + ' of ' + rows.length : rows.length + ' entries';\n"
        "}\n"
        "// A kind's meaning, from the table of kinds, when the mouse is on it.\n"
        "var meaning = {};\n"
        "document.querySelectorAll('#kindtable tr').forEach(function (r) {\n"
        "  meaning[r.cells[0].textContent] = r.cells[1].textContent;\n"
        "});\n"
        "document.querySelectorAll('.k i').forEach(function (k) { k.title = meaning[k.textContent] || ''; });\n"
        "q.addEventListener('input', filter);\n"
        "// functions.html?q=WORDS opens with that search.\n"
        "var asked = /[?&]q=([^&]*)/.exec(location.search);\n"
        "if (asked) q.value = decodeURIComponent(asked[1].replace(/\\+/g, ' '));\n"
        "filter();\n"
        "</script>\n</body>\n</html>\n";
    return out;
}

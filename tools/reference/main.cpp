// qmref: writes the reference of the built-in functions, variables and
// constants (docs/functions.md and docs/functions.html) from the engine's
// registration tables and the reference files beside them.
#include "PackCompile.h"
#include "Reference.h"

#include "host/os/HostOs.h"

#include <cstdio>

namespace {

bool Write(const std::string& path, const std::string& text) {
    if (HostOs_ReplaceFile(path.c_str(), text.data(), text.size())) return true;
    std::fprintf(stderr, "qmref: cannot write %s\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qmref SOURCE-ROOT   (writes docs/functions.md and docs/functions.html there)\n");
        return 2;
    }
    const std::string root = argv[1];
    const RefData data = Reference_Read(root);
    std::string markdown, html;
    std::vector<std::string> problems;
    {
        PackCompilerEngine engine;
        const Registered registered = Reference_Registered();
        problems = Reference_Check(data, registered);
        markdown = Reference_Markdown(data, registered);
        html = Reference_Html(data, registered);
    }
    if (!Write(root + "/docs/functions.md", markdown) || !Write(root + "/docs/functions.html", html)) return 1;
    std::printf("qmref: wrote %s/docs/functions.md and functions.html\n", root.c_str());
    // The documents show a missing entry as such; the run still fails.
    for (const std::string& p : problems) std::fprintf(stderr, "qmref: %s\n", p.c_str());
    return problems.empty() ? 0 : 1;
}

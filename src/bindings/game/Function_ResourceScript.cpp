// The script and time-line rows of the "Resource.." group.
#include "bindings/game/Function_Resource.h"

#include "base/Console.h"
#include "bindings/game/Function_ResourceArgs.h"
#include "game/Script.h"
#include "game/TimeLine.h"
#include "script/Code_Arguments.h"
#include "script/Code_Error.h"

namespace {

using namespace ResourceArgs;

// Upper limit on the values script_execute hands on, besides the script index; it also sizes the
// local list there.
constexpr int32_t kExecuteArguments = 15;

QM_BUILTIN(F_ScriptExists) { Answer(result, Script_Exists(Round(args, 0)) ? 1 : 0); }
QM_BUILTIN(F_ScriptGetName) { AnswerText(result, Script_GetName(Round(args, 0))); }
QM_BUILTIN(F_ScriptGetText) {
    // A missing script is not an error here: the answer is an empty text.
    const CScript* s = Script_Get(Round(args, 0));
    AnswerText(result, s != nullptr ? s->GetText() : "");
}

QM_BUILTIN(F_ScriptExecute) {
    // The table accepts any argument count for this row, so the index itself may be absent and
    // must be checked before args[0] is read.
    if (argc < 1) return;
    const int32_t index = Round(args, 0);
    if (!Script_Exists(index)) {
        Code_Error_Report("Trying to execute non-existing script.", false);
        return;
    }
    CValue list[kExecuteArguments] = {};
    // Arguments past the limit are dropped silently: with 17 arguments argc - 1 is 16, so count is
    // 15 and the last one is not passed on.
    int32_t count = argc - 1 < kExecuteArguments ? argc - 1 : kExecuteArguments;
    for (int32_t i = 0; i < count; ++i) CValue::Copy(&list[i], &args[i + 1]);
    // The argument count is shared VM state. It is set for the called script and put back
    // afterwards, or the calling script would go on with the wrong count.
    const int32_t saved = Script_State.vm.args.count;
    Script_State.vm.args.count = count;
    Script_ExecuteReported(index, self, other, count, list, result);
    Script_State.vm.args.count = saved;
    // Frees the copies made above; the caller's args are left alone.
    for (int32_t i = 0; i < count; ++i) CValue::Free(&list[i]);
}

QM_BUILTIN(F_TimeLineExists) { Answer(result, TimeLine_Exists(Round(args, 0)) ? 1 : 0); }
QM_BUILTIN(F_TimeLineGetName) { AnswerText(result, TimeLine_GetName(Round(args, 0))); }
QM_BUILTIN(F_TimeLineAdd) { Answer(result, TimeLine_Add()); }
QM_BUILTIN(F_TimeLineDelete) {
    const int32_t index = Round(args, 0);
    // An unknown index is reported and leaves without writing a result.
    if (!TimeLine_Exists(index)) {
        Code_Error_Report("Trying to delete non-existing timeline.", false);
        return;
    }
    Answer(result, TimeLine_Delete(index) ? 1 : 0);
}
QM_BUILTIN(F_TimeLineMomentClear) {
    // An unknown time line is ignored without a report.
    if (CTimeLine* t = TimeLine_Get(Round(args, 0))) t->DeleteMoment(Round(args, 1));
}
QM_BUILTIN(F_TimeLineMomentAdd) { DebugConsole->Failure("timeline_moment_add :: deprecated function\n"); }

const BuiltinEntry kEntries[] = {
    {"script_name", F_ScriptGetName, 1},
    {"script_exists", F_ScriptExists, 1},
    {"script_get_name", F_ScriptGetName, 1},
    {"script_get_text", F_ScriptGetText, 1},
    {"script_execute", F_ScriptExecute, BUILTIN_ANY_COUNT},
    {"timeline_name", F_TimeLineGetName, 1},
    {"timeline_exists", F_TimeLineExists, 1},
    {"timeline_get_name", F_TimeLineGetName, 1},
    {"timeline_add", F_TimeLineAdd, 0},
    {"timeline_delete", F_TimeLineDelete, 1},
    {"timeline_moment_clear", F_TimeLineMomentClear, 2},
    {"timeline_moment_add", F_TimeLineMomentAdd, 3},
};

}  // namespace

const BuiltinTable Function_Resource_ScriptTable = {kEntries, sizeof(kEntries) / sizeof(kEntries[0])};

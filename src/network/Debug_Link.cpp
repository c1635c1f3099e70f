#include "network/Debug_Link.h"
#include "network/Network_State.h"

#include "base/MemoryManager.h"
#include "base/String.h"
#include "host/net/HostNet.h"
#include "network/Net_Protocol.h"
#include "network/Net_Server.h"
#include "network/Net_Socket.h"
#include "script/Code.h"
#include "script/Code_Error.h"
#include "script/Code_Execute.h"
#include "script/IBuffer.h"
#include "script/VM.h"
#include "script/VM_Debug.h"
#include "script/VMBuffer.h"
#include "script/VM_Disasm.h"
#include "world/Instance.h"
#include "world/Run_Globals.h"

#include <cstring>
#include <string>
#include <vector>


namespace {

void ReplyHead(SaveWriter& out) {
    out.U32(kNetDebugMagic);
    out.U32(uint32_t(kNetDebugRecordSize));
}

// Sends what the reply buffer holds, whole.
void SendReply(nbSocket* client) {
    IBuffer* reply = client->m_reply;
    client->SendWhole(reply->GetData(), reply->GetPosition());
}

int32_t InstanceId(CGameInstance* instance) { return instance != nullptr ? instance->i_id : -4; }

}  // namespace

bool Debug_ReadWatches(const uint8_t* record, uint32_t total, std::vector<DebugLinkWatch>* out) {
    uint32_t at = 16;
    if (total < at + 4) return false;
    const uint32_t count = Net_GetWord(record + at);
    at += 4;
    // Each entry takes at least eight bytes: more than that many cannot be.
    if (count > (total - at) / 8) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (total - at < 8) return false;
        DebugLinkWatch w;
        w.id = Net_GetWord(record + at);
        const uint32_t length = Net_GetWord(record + at + 4);
        at += 8;
        if (length > total - at) return false;
        // The length counts the sender's NUL; the text ends at the first.
        const char* text = reinterpret_cast<const char*>(record + at);
        w.text.assign(text, strnlen(text, length));
        at += length;
        out->push_back(std::move(w));
    }
    return true;
}

namespace {

void Evaluate(nbSocket* client, const uint8_t* record, uint32_t total) {
    std::vector<DebugLinkWatch> watches;
    if (!Debug_ReadWatches(record, total, &watches)) return;
    IBuffer* reply = client->m_reply;
    SaveWriter out(reply);
    ReplyHead(out);
    out.U32(DEBUG_EVALUATE);
    const int32_t sizeAt = reply->GetPosition();
    out.U32(0);
    out.U32(uint32_t(watches.size()));
    for (const DebugLinkWatch& w : watches) {
        CValue value = {};
        Debug_EvaluateExpression(w.text.c_str(), &value);
        out.U32(w.id);
        const CValue byte = {};
        CValue kind = byte;
        if (value.Kind() == VALUE_STRING) {
            kind.real = 1;
            reply->Write(BUFFER_U8, &kind);
            VM_WriteDebugString(out, value.text);
        } else {
            // An array is sent as the real it holds at its top: the format
            // has no kind for it.
            reply->Write(BUFFER_U8, &kind);
            out.F64(value.Kind() == VALUE_REAL ? value.real : 0.0);
        }
        CValue::Free(&value);
    }
    const int32_t end = reply->GetPosition();
    reply->Seek(0, sizeAt);
    out.U32(uint32_t(end));
    reply->Seek(0, end);
    SendReply(client);
}

}  // namespace

bool Debug_StartServer(int32_t port) {
    if (Network_State.debugServer != nullptr) return true;
    auto* server = new nbServer();
    if (server->Listen(0, port, 1, true) != 0) {
        delete server;
        return false;
    }
    Network_State.debugServer = server;
    return true;
}

void Debug_StopServer() {
    delete Network_State.debugServer;
    Network_State.debugServer = nullptr;
    delete Network_State.debugEvaluator;
    Network_State.debugEvaluator = nullptr;
}

bool Debug_ServerExists() { return Network_State.debugServer != nullptr; }

void Debug_Poll() {
    if (Network_State.debugServer == nullptr) return;
    VM_DisarmBreakpoints();
    Network_State.debugServer->Process();
    VM_ArmBreakpoints();
}

bool Debug_ClientAttached() { return Network_State.debugServer != nullptr && Network_State.debugServer->m_clientCount > 0; }

namespace {

// The run loop looks at a step request again only through the breakpoint
// hooks: they stay in place while any step is under way.
void KeepTrapping() {
    VM_KeepBreakpointHooks(Script_State.vm.stepPending || Script_State.vm.stepOverPending ||
                           Network_State.lineStep.active);
}

// Where the running code stands, for a step by line: its frame, and the
// line of the instruction about to run (looked up past its first word, as
// the line table counts), and whether a statement starts there.
struct LinePlace {
    int32_t runDepth, callDepth;
    const void* code;
    const CGameInstance* self;
    const CGameInstance* other;
    int32_t frame;
    int32_t line;
    bool start;
    bool hasLines;
};

// The code stopped in, or null between frames.
const VMContext* RunningCode() {
    const VMContext* ctx = Script_State.vm.context;
    return ctx != nullptr && ctx->info != nullptr ? ctx : nullptr;
}

LinePlace PlaceOf(const VMContext* ctx) {
    const VMLineEntry* entry = VM_LineTableFind(ctx->info->lineTable, ctx->pc + 4);
    return LinePlace{Script_State.vm.runs.depth,
                     ctx->callDepth,
                     ctx->info->code,
                     ctx->self,
                     ctx->other,
                     World_State.frame.frameCounter,
                     entry != nullptr ? VM_LineNumber(entry, ctx->info->source) : -1,
                     entry != nullptr && entry->codeOffset == ctx->pc + 4,
                     ctx->info->lineTable != nullptr && ctx->info->lineTable->size > 0};
}

// -1, 0 or 1 as the place runs shallower than, level with or deeper than
// the step's frame.
int32_t Depth(const DebugLineStep& s, const LinePlace& p) {
    if (p.runDepth != s.runDepth) return p.runDepth < s.runDepth ? -1 : 1;
    if (p.callDepth != s.callDepth) return p.callDepth < s.callDepth ? -1 : 1;
    return 0;
}

bool SameFrame(const DebugLineStep& s, const LinePlace& p) {
    return p.code == s.code && p.self == s.self && p.other == s.other && p.frame == s.frame;
}

void Anchor(DebugLineStep& s, const LinePlace& p) {
    s.runDepth = p.runDepth;
    s.callDepth = p.callDepth;
    s.code = p.code;
    s.self = p.self;
    s.other = p.other;
    s.frame = p.frame;
}

// Whether the step ends at this instruction, seen once each: only where a
// statement starts, on another line than it left or in another frame. A
// call entered ends a step into it; a step over runs through it. Back in a
// caller, that frame is the one the step goes on in.
bool LineStepEnds(DebugLineStep& s, const LinePlace& p) {
    if (!p.hasLines) return true;  // code without lines steps by instruction
    if (!s.placed) return p.start;
    const int32_t depth = Depth(s, p);
    if (depth < 0) {
        s.left = true;
        Anchor(s, p);
    } else if (depth == 0 && !SameFrame(s, p)) {
        s.left = true;
    }
    if (!p.start) return false;
    if (depth > 0) return !s.over;
    return s.left || p.line != s.line;
}

}  // namespace

void Debug_SetPaused(bool paused) {
    World_State.run.paused = paused;
    Script_State.vm.stepOverLine = -1;
    Script_State.vm.stepOverCode = nullptr;
    Script_State.vm.stepOverPending = false;
    // A step by line it cuts short takes its pending single step along.
    if (Network_State.lineStep.active) Script_State.vm.stepPending = false;
    Network_State.lineStep = DebugLineStep{};
    KeepTrapping();
}

void Debug_StepLine(bool over) {
    DebugLineStep& s = Network_State.lineStep;
    s = DebugLineStep{};
    s.active = true;
    s.over = over;
    if (const VMContext* ctx = RunningCode()) {
        const LinePlace p = PlaceOf(ctx);
        s.placed = true;
        Anchor(s, p);
        s.line = p.line;
    }
    Script_State.vm.stepPending = true;
    World_State.run.paused = false;
    KeepTrapping();
}

bool Debug_StopsHere() {
    DebugLineStep& s = Network_State.lineStep;
    const VMContext* ctx = RunningCode();
    bool stops = true;
    if (s.active && ctx != nullptr) {
        // A breakpoint met on the way ends the step there.
        const bool breakpoint = VM_HasBreakpoint(VM_BufferAddress(ctx->info->code) + uint32_t(ctx->pc));
        stops = breakpoint || LineStepEnds(s, PlaceOf(ctx));
    }
    if (stops) s = DebugLineStep{};
    else Script_State.vm.stepPending = true;
    KeepTrapping();
    return stops;
}

void Debug_Step(bool over) {
    if (!over) {
        Script_State.vm.stepPending = true;
        KeepTrapping();
        return;
    }
    Script_State.vm.stepOverPending = true;
    const VMContext* ctx = RunningCode();
    if (ctx != nullptr) {
        Script_State.vm.stepOverCode = ctx->info->source;
        const VMLineEntry* entry = VM_LineTableFind(ctx->info->lineTable, ctx->pc);
        Script_State.vm.stepOverLine = entry != nullptr ? VM_LineNumber(entry, ctx->info->source) : -1;
    } else {
        Script_State.vm.stepOverCode = nullptr;
        Script_State.vm.stepOverLine = -1;
    }
    World_State.run.paused = false;
    KeepTrapping();
}

void Debug_SetBreakpoint(uint32_t address, bool set) {
    if (set) VM_SetBreakpoint(address);
    else VM_ClearBreakpoint(address);
}

void Debug_ClearBreakpoints() { VM_ClearBreakpoints(); }

void Debug_EvaluateExpression(const char* text, CValue* result) {
    if (Network_State.debugEvaluator == nullptr) Network_State.debugEvaluator = new CGameInstance(0.0f, 0.0f, 0, 0);
    // Stopped in code, an expression reads what the stopped code would:
    // its self and its other. Between frames no code has any, and the
    // evaluator stands in for both.
    CGameInstance* self = Network_State.debugEvaluator;
    CGameInstance* other = self;
    if (const VMContext* ctx = RunningCode(); ctx != nullptr && ctx->self != nullptr) {
        self = ctx->self;
        other = ctx->other != nullptr ? ctx->other : ctx->self;
    }
    CValue::SetReal(result, 0.0);
    const bool showErrors = Script_State.error.show;
    const bool recorded = Script_State.error.recorded;
    char* pending = String_Duplicate(Script_State.error.text);
    // A step asked for belongs to the game's code, not to the expression's.
    const bool stepPending = Script_State.vm.stepPending, stepOverPending = Script_State.vm.stepOverPending;
    Script_State.vm.stepPending = Script_State.vm.stepOverPending = false;
    Script_State.error.show = false;
    Script_State.vm.evaluating = true;
    Script_State.error.recorded = false;
    Code_SetErrorText(nullptr);
    auto* code = new CCode(text != nullptr ? text : "", true);
    const bool compiled = code->Compile("execute_debug_script");
    bool ok = compiled && Code_ExecuteOrError(self, other, code, result) && !Script_State.error.recorded;
    if (!ok) {
        // A run that failed for a reason the engine worded (a built-in that
        // would wait) says it; anything else is the plain answer.
        const char* why = Script_State.error.text;
        std::string answer = "Unable to evaluate";
        if (compiled && why != nullptr && *why != '\0') answer += std::string(": ") + why;
        CValue::TakeText(result, String_Duplicate(answer.c_str()));
    }
    delete code;
    Code_SetErrorText(pending);
    MEM_FREE(pending);
    Script_State.error.recorded = recorded;
    Script_State.vm.stepPending = stepPending;
    Script_State.vm.stepOverPending = stepOverPending;
    Script_State.vm.evaluating = false;
    Script_State.error.show = showErrors;
}

int32_t Debug_HandleRecord(nbSocket* client, const uint8_t* bytes, int32_t available) {
    if (available < 12) return 0;
    const int32_t command = int32_t(Net_GetWord(bytes + 8));
    if (command == DEBUG_EVALUATE) {
        if (available < 16) return 0;
        const uint32_t total = Net_GetWord(bytes + 12);
        // Bounded by what may be taken; a wrong size drops the rest of the
        // batch rather than read past it.
        // An evaluation's record has its own size: at least its head, the
        // size and the count, which may be below the 44 of the others.
        if (total < kDebugEvaluateMinimum || total > uint32_t(kDebugMaxRecord)) return available;
        if (total > uint32_t(available)) return 0;
        Evaluate(client, bytes, total);
        return int32_t(total);
    }
    if (available < kNetDebugRecordSize) return 0;
    IBuffer* reply = client->m_reply;
    SaveWriter out(reply);
    switch (command) {
    case DEBUG_STATUS:
        ReplyHead(out);
        out.U32(World_State.run.paused ? 1u : 0u);
        SendReply(client);
        break;
    case DEBUG_GAME_DATA:
        ReplyHead(out);
        out.U32(DEBUG_GAME_DATA);
        Debug_WriteGameData(out);
        SendReply(client);
        break;
    case DEBUG_PAUSE: Debug_SetPaused(true); break;
    case DEBUG_RUN: Debug_SetPaused(false); break;
    case DEBUG_STEP: Debug_Step(false); break;
    case DEBUG_STEP_OVER: Debug_Step(true); break;
    case DEBUG_BREAKPOINT:
        Debug_SetBreakpoint(Net_GetWord(bytes + 12), bytes[16] != 0);
        KeepTrapping();  // a change of breakpoints sets the hooks anew
        break;
    case DEBUG_STEP_LINE: Debug_StepLine(bytes[12] != 0); break;
    case DEBUG_STACK:
        ReplyHead(out);
        if (World_State.run.paused) VM_WriteDebugState(out, VMDebugWorld{InstanceId, Debug_WriteInstance});
        SendReply(client);
        break;
    default: break;
    }
    return kNetDebugRecordSize;
}

void Debug_LinkGone() {
    Debug_ClearBreakpoints();
    Debug_SetPaused(false);
    Script_State.vm.stepPending = false;
    KeepTrapping();
}

void Debug_WriteInstance(SaveWriter& out, CGameInstance* in) {
    if (in == nullptr) return;
    auto word = [&](int32_t v) { out.U32(uint32_t(v)); };
    word(in->i_id);
    word(in->i_objindex);
    for (float f : {in->i_x, in->i_y, in->i_direction, in->i_friction, in->i_gravity, in->i_gravitydir, in->i_hspeed,
                    in->i_vspeed, in->i_speed, in->i_xprevious, in->i_yprevious})
        out.F32(f);
    word(in->i_spriteindex);
    out.F32(in->i_imagealpha);
    out.F32(in->i_imageangle);
    word(in->i_imageblend);
    out.F32(in->i_imageindex);
    word(in->GetImageNumber());
    out.F32(in->i_imagespeed);
    out.F32(in->i_imagescalex);
    out.F32(in->i_imagescaley);
    for (int32_t t : in->i_timer) word(t);
    word(in->i_pathindex);
    out.F32(in->i_pathposition);
    out.F32(in->i_pathpositionprevious);
    word(in->i_pathend);
    out.F32(in->i_pathscale);
    out.F32(in->i_pathspeed);
    out.F32(in->i_pathorientation);
    // Eighteen physics values, zeros of the same forms without a body.
    if (!Network_State.hooks.physicsFields(out, in)) {
        const char kForms[] = "wwffffffffwffwwffw";  // w a word, f a float
        static_assert(sizeof(kForms) == 19);
        for (const char* f = kForms; *f != '\0'; ++f) {
            if (*f == 'w') out.U32(0);
            else out.F32(0.0f);
        }
    }
    word(in->i_timelineindex);
    word(in->i_timelinerunning ? 1 : 0);
    out.F32(in->i_timelinespeed);
    out.F32(in->i_timelineposition);
    word(in->i_timelineloop ? 1 : 0);
}

// The model records, the model table, the model file and the replay of a
// model into a new recorder.
#include "graphics/GR_Model.h"
#include "graphics/Graphics_State.h"

#include "base/LoadSave.h"
#include "base/Convert.h"
#include "base/MemoryManager.h"
#include "graphics/GR_3DPrim.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

// Keeps models as lists of recorded drawing calls, and saves, loads and draws them. A C3DModel
// owns its records and a set of recorders, one for each texture it was drawn with. The first draw
// with a texture replays the records through the GR_3DPrim functions into a new recorder, and
// later draws reuse it. Scripts reach models by id through the table in
// Graphics_State.resources3D, where a null slot is a free id.
constexpr const char* kModelVersion = "100";

GR3DResources& State() { return Graphics_State.resources3D; }

// ---- the file ---------------------------------------------------------------------------

bool IsBreak(char c) { return c == '\0' || c == '\r' || c == '\n'; }

// The next line of data: breaks before it are skipped; the line runs to the
// next break or the end.
bool NextLine(const char*& at, const char* end, const char** line, size_t* length) {
    while (at < end && IsBreak(*at)) ++at;
    // Empty lines are never returned, and a zero byte ends a line just as a line break does.
    if (at >= end) return false;
    *line = at;
    while (at < end && !IsBreak(*at)) ++at;
    *length = size_t(at - *line);
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// As the C library's integer conversion reads it: blanks, a sign, digits;
// 0 when there are none. Saturates instead of overflowing.
const char* ReadInt(const char* at, const char* end, int64_t* out) {
    while (at < end && IsBlank(*at)) ++at;
    bool negative = false;
    // Steps over either sign and notes whether it was a minus.
    if (at < end && (*at == '+' || *at == '-')) negative = *at++ == '-';
    int64_t value = 0;
    while (at < end && *at >= '0' && *at <= '9') {
        // The cap of 2^40 leaves ample room for value * 10 + 9 in 64 bits, yet lies above the
        // 32-bit range, so callers can still clamp.
        value = std::min<int64_t>(value * 10 + (*at - '0'), int64_t(1) << 40);
        ++at;
    }
    *out = negative ? -value : value;
    return at;
}

// A real in the "C" form; false (nothing read) when none starts here.
const char* ReadReal(const char* at, const char* end, float* out, bool* ok) {
    while (at < end && IsBlank(*at)) ++at;
    const char* start = at;
    // std::from_chars does not accept a leading plus.
    if (at < end && *at == '+') ++at;
    double value = 0;
    const auto result = std::from_chars(at, end, value);
    *ok = result.ec == std::errc() || result.ec == std::errc::result_out_of_range;
    // A number out of range still counts as read, so the fields after it keep their slots.
    if (!*ok) return start;
    *out = float(std::clamp(value, -3.0e38, 3.0e38));
    return result.ptr;
}

// Names the slots that Replay converts to whole numbers or flags: colours, the closed flag and the
// step count. It must stay in step with the slot use there.
bool TakesInteger(int32_t kind, int32_t slot) {
    switch (kind) {
    case GR_MODEL_VERTEX_COLOUR: return slot == 3;
    case GR_MODEL_VERTEX_TEXTURE_COLOUR: return slot == 5;
    case GR_MODEL_VERTEX_NORMAL_COLOUR: return slot == 6;
    case GR_MODEL_VERTEX_NORMAL_TEXTURE_COLOUR: return slot == 8;
    case GR_MODEL_CYLINDER:
    case GR_MODEL_CONE: return slot == 8 || slot == 9;
    case GR_MODEL_ELLIPSOID: return slot == 8;
    default: return false;
    }
}

// Integers held in a value slot are whole numbers; truncating a read real
// keeps them inside the 32-bit range.
float TruncateToInteger(float v) {
    // Written so that NaN fails too; converting a value outside the range to int32_t would be
    // undefined. 3.9 becomes 3 and -2.7 becomes -2.
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0.0f;
    return float(int32_t(v));
}

// Writes a separating blank, then the number with four decimals, right-aligned to ten characters:
// 1.5 becomes four blanks and "1.5000". Longer numbers just widen the field. The largest float
// needs about 45 characters, so the buffer suffices.
void AppendNumber(std::string* out, float value) {
    char digits[64];
    const auto r = std::to_chars(digits, digits + sizeof digits, double(value), std::chars_format::fixed, 4);
    const size_t n = r.ec == std::errc() ? size_t(r.ptr - digits) : 0;
    out->push_back(' ');
    if (n < 10) out->append(10 - n, ' ');
    out->append(digits, n);
}

}  // namespace

// ---- the model ------------------------------------------------------------------------

void C3DModel::Clear() {
    m_records.clear();
    // The recorders were built from the records, so they go with them.
    for (CGraphicsRecorder* r : m_recorders) delete r;
    m_recorders.clear();
}

void C3DModel::AddRecord(int32_t kind, const float* values, int32_t count) {
    SModelRecord record = {kind, {}};
    // Values past the tenth are dropped, and slots not given stay 0.
    for (int32_t i = 0; i < std::min(count, 10); i++) record.values[i] = values[i];
    m_records.push_back(record);
}

// Layout: the version, the record count, then one line per record with its kind and all ten
// values, used or not.
std::string C3DModel::SaveText() const {
    std::string text = std::string(kModelVersion) + "\r\n" + std::to_string(m_records.size()) + "\r\n";
    for (const SModelRecord& r : m_records) {
        text += std::to_string(r.kind);
        for (float v : r.values) AppendNumber(&text, v);
        text += "\r\n";
    }
    return text;
}

bool C3DModel::LoadText(const char* data, size_t size) {
    // The old contents go first, so a failed load leaves the model empty.
    Clear();
    if (!data || size == 0) return false;
    const char* at = data;
    const char* end = data + size;
    const char* line = nullptr;
    size_t length = 0;
    // The line is not zero-terminated, so its length is checked before the three bytes are
    // compared.
    if (!NextLine(at, end, &line, &length) || length != 3 || std::memcmp(line, kModelVersion, 3) != 0)
        return false;
    int64_t count = 0;
    // Without a count line the count stays 0, and the load succeeds with no records.
    if (NextLine(at, end, &line, &length)) ReadInt(line, line + length, &count);
    // The count is only an upper limit: a count of 5 followed by three lines gives three records.
    for (int64_t i = 0; i < count && NextLine(at, end, &line, &length); i++) {
        const char* p = line;
        const char* lineEnd = line + length;
        int64_t kind = 0;
        p = ReadInt(p, lineEnd, &kind);
        // Unknown kinds are kept as records; Replay passes over them.
        SModelRecord record = {int32_t(std::clamp<int64_t>(kind, INT32_MIN, INT32_MAX)), {}};
        // Fields missing at the end of a line stay 0.
        bool ok = true;
        // The first field that is not a number ends the line's reading.
        for (int32_t slot = 0; slot < 10 && ok; slot++) {
            float v = 0.0f;
            p = ReadReal(p, lineEnd, &v, &ok);
            if (ok) record.values[slot] = TakesInteger(record.kind, slot) ? TruncateToInteger(v) : v;
        }
        m_records.push_back(record);
    }
    return true;
}

// Issues the records as drawing calls to whatever target is current. tookColour reports whether a
// record carried no colour of its own and so used the drawing colour.
void C3DModel::Replay(int32_t texture, bool* tookColour) {
    *tookColour = false;
    for (const SModelRecord& r : m_records) {
        const float* v = r.values;
        // Colours are kept as floats, which hold whole numbers up to 2^24 exactly, so a 24-bit
        // colour survives.
        auto colour = [&](int32_t slot) { return Convert_RealToInt32(v[slot]); };
        switch (r.kind) {
        // The texture comes from the draw call, not from the record, so one model can be drawn
        // with several.
        case GR_MODEL_BEGIN: GR_3DPrim_Begin(Convert_RealToInt32(v[0]), texture); break;
        case GR_MODEL_END: GR_3DPrim_Flush(); break;
        case GR_MODEL_VERTEX:
            GR_3DPrim_Vertex(v[0], v[1], v[2]);
            *tookColour = true;
            break;
        case GR_MODEL_VERTEX_COLOUR: GR_3DPrim_VertexColour(v[0], v[1], v[2], colour(3), v[4]); break;
        case GR_MODEL_VERTEX_TEXTURE:
            GR_3DPrim_VertexTexture(v[0], v[1], v[2], v[3], v[4]);
            *tookColour = true;
            break;
        case GR_MODEL_VERTEX_TEXTURE_COLOUR:
            GR_3DPrim_VertexTextureColour(v[0], v[1], v[2], v[3], v[4], colour(5), v[6]);
            break;
        case GR_MODEL_VERTEX_NORMAL:
            GR_3DPrim_VertexNormal(v[0], v[1], v[2], v[3], v[4], v[5]);
            *tookColour = true;
            break;
        case GR_MODEL_VERTEX_NORMAL_COLOUR:
            GR_3DPrim_VertexNormalColour(v[0], v[1], v[2], v[3], v[4], v[5], colour(6), v[7]);
            break;
        case GR_MODEL_VERTEX_NORMAL_TEXTURE:
            GR_3DPrim_VertexNormalTexture(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
            *tookColour = true;
            break;
        case GR_MODEL_VERTEX_NORMAL_TEXTURE_COLOUR:
            GR_3DPrim_VertexNormalTextureColour(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], colour(8), v[9]);
            break;
        case GR_MODEL_BLOCK:
            GR_3DPrim_Block(v[0], v[1], v[2], v[3], v[4], v[5], texture, v[6], v[7]);
            *tookColour = true;
            break;
        case GR_MODEL_CYLINDER:
            GR_3DPrim_Cylinder(v[0], v[1], v[2], v[3], v[4], v[5], texture, v[6], v[7], v[8] != 0.0f, Convert_RealToInt32(v[9]));
            *tookColour = true;
            break;
        case GR_MODEL_CONE:
            GR_3DPrim_Cone(v[0], v[1], v[2], v[3], v[4], v[5], texture, v[6], v[7], v[8] != 0.0f, Convert_RealToInt32(v[9]));
            *tookColour = true;
            break;
        case GR_MODEL_ELLIPSOID:
            GR_3DPrim_Ellipsoid(v[0], v[1], v[2], v[3], v[4], v[5], texture, v[6], v[7], Convert_RealToInt32(v[8]));
            *tookColour = true;
            break;
        case GR_MODEL_WALL:
            GR_3DPrim_Wall(v[0], v[1], v[2], v[3], v[4], v[5], texture, v[6], v[7]);
            *tookColour = true;
            break;
        case GR_MODEL_FLOOR:
            GR_3DPrim_Floor(v[0], v[1], v[2], v[3], v[4], v[5], texture, v[6], v[7]);
            *tookColour = true;
            break;
        default: break;
        }
    }
}

void C3DModel::Draw(float x, float y, float z, int32_t texture) {
    // Taken in the form the vertex writers use, so the comparison with the recorder's colour is
    // like for like.
    const uint32_t colour = GR_3DPrim_DrawingColour();
    CGraphicsRecorder* recorder = nullptr;
    for (CGraphicsRecorder* r : m_recorders)
        if (r->TextureArgument() == texture) {
            recorder = r;
            break;
        }
    if (recorder) {
        // A change of drawing colour updates the recorder in place, without a new replay.
        if (recorder->Colour() != colour) recorder->SetColour(colour);
    } else {
        recorder = new CGraphicsRecorder(colour, texture);
        m_recorders.insert(m_recorders.begin(), recorder);
        // Replay's output goes to the new recorder only while this pointer is set. The previous
        // value must be put back, or later primitives would land in this model.
        CGraphicsRecorder* before = Graphics_State.prim3DRecorder;
        Graphics_State.prim3DRecorder = recorder;
        bool tookColour = false;
        Replay(texture, &tookColour);
        Graphics_State.prim3DRecorder = before;
        // Each vertex brought its own colour, so nothing here follows the drawing colour.
        if (!tookColour) recorder->SetRecordedColour(0);
    }
    recorder->Draw(x, y, z);
}

// ---- the table ------------------------------------------------------------------------

int32_t GR_Model_Create() {
    for (size_t i = 0; i < State().models.size(); i++)
        if (!State().models[i]) {
            State().models[i] = new C3DModel();
            return int32_t(i);
        }
    State().models.push_back(new C3DModel());
    return int32_t(State().models.size() - 1);
}

// Null for an id out of range or already destroyed; the functions below rely on this to ignore bad
// ids.
C3DModel* GR_Model_Get(int32_t id) {
    return id >= 0 && size_t(id) < State().models.size() ? State().models[size_t(id)] : nullptr;
}

void GR_Model_Destroy(int32_t id) {
    C3DModel* m = GR_Model_Get(id);
    if (!m) return;
    delete m;
    // The slot is emptied, not erased, so other models keep their ids.
    State().models[size_t(id)] = nullptr;
}

void GR_Model_Clear(int32_t id) {
    if (C3DModel* m = GR_Model_Get(id)) m->Clear();
}

void GR_Model_Add(int32_t id, int32_t kind, const float* values, int32_t count) {
    if (C3DModel* m = GR_Model_Get(id)) m->AddRecord(kind, values, count);
}

bool GR_Model_Save(int32_t id, const char* path) {
    C3DModel* m = GR_Model_Get(id);
    if (!m || !path || !*path) return false;
    const std::string text = m->SaveText();
    return LoadSave_WriteFileRaw(path, text.data(), uint32_t(text.size()));
}

bool GR_Model_Load(int32_t id, const char* path) {
    C3DModel* m = GR_Model_Get(id);
    if (!m) return false;
    uint32_t size = 0;
    void* data = path && *path ? LoadSave_ReadFile(path, &size) : nullptr;
    // An unreadable file or empty path still reaches LoadText, with null, so the model is emptied
    // and false comes back.
    const bool ok = m->LoadText(static_cast<const char*>(data), data ? size : 0);
    // The records hold copies of the parsed values, so the file's memory can go now.
    if (data) MEM_FREE(data);
    return ok;
}

void GR_Model_Draw(int32_t id, float x, float y, float z, int32_t texture) {
    if (C3DModel* m = GR_Model_Get(id)) m->Draw(x, y, z, texture);
}

// The table is left as it is, so ids stay valid, unlike in GR_Model_FreeAll.
void GR_Model_ReleaseBuffers() {
    for (C3DModel* m : State().models)
        if (m) m->ReleaseBuffers();
}

void GR_Model_FreeAll() {
    for (C3DModel* m : State().models) delete m;
    // Ids start again from 0 after this.
    State().models.clear();
}

// Variable lists and the shared free-node stack behind them.
#include "script/Variable_Class.h"

#include "base/Console.h"
#include "base/Convert.h"
#include "base/MemoryManager.h"
#include "base/UTF8.h"
#include "script/IBuffer.h"
#include "script/Code_Variable.h"
#include "script/Variable_Main.h"
#include "script/Script_State.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Spare nodes, chained through their list link (Script_State.tables):
// nodes live for the whole run.
ScriptTables& State() { return Script_State.tables; }

// What a missing variable reads as when such reads are errors.
constexpr double kUndefinedValue = 12345678.9;

// The smallest saved entry: an empty name (its zero byte) and a kind word.
constexpr int32_t kMinSavedEntryBytes = 5;

// The id is taken as unsigned so that a negative one still lands in 0 to 63 instead of giving a
// negative index. Id 100000 goes to bucket 32, and so does 100064. Find in the header repeats this
// calculation, so the two must change together.
inline int32_t BucketOf(int32_t id) { return static_cast<int32_t>(static_cast<uint32_t>(id) % CVariableList::kBucketCount); }

// Pops a spare node, or allocates one when the stack is empty. Every field is set here, because a
// reused node still carries its old links and id. The emptied value has kind word 0, so a new
// variable starts as real 0.
CVariableNode* Node_Take(int32_t id) {
    CVariableNode* node = State().freeNodes;
    if (node) {
        State().freeNodes = node->listNext;
        --State().freeNodeCount;
    } else {
        node = static_cast<CVariableNode*>(MEM_ALLOC(sizeof(CVariableNode), false));
    }
    node->bucketNext = nullptr;
    node->listNext = nullptr;
    node->value = {};
    node->id = id;
    return node;
}

// The value is released before the node is parked, so spare nodes own nothing. This overwrites
// listNext, so a caller walking a list must read the next node first.
void Node_Give(CVariableNode* node) {
    CValue::Free(&node->value);
    node->value = {};
    node->listNext = State().freeNodes;
    State().freeNodes = node;
    ++State().freeNodeCount;
}

}  // namespace

void* CVariableList::operator new(size_t size) { return MEM_ALLOC(size, true); }
void CVariableList::operator delete(void* p) { MEM_FREE(p); }

CVariableList::CVariableList() : m_buckets{}, m_head(nullptr), m_count(0) {}

CVariableList::~CVariableList() { Clear(); }

// Only for a list made with new: the destructor returns the nodes to the free stack, then operator
// delete releases the memory.
void CVariableList::Delete() { delete this; }

void CVariableList::Clear() {
    // A list of a few nodes (the locals of most code) empties just their
    // buckets: the code runs for every event, the whole table is 512 bytes.
    const bool few = m_count <= kBucketCount / 8;
    // With up to 8 nodes each node's own bucket is nulled, which is harmless when two share one.
    // With more, the whole table is wiped after the walk.
    CVariableNode* node = m_head;
    while (node) {
        CVariableNode* next = node->listNext;
        if (few) m_buckets[BucketOf(node->id)] = nullptr;
        Node_Give(node);
        node = next;
    }
    if (!few) memset(m_buckets, 0, sizeof m_buckets);
    m_head = nullptr;
    m_count = 0;
}

bool CVariableList::Exists(int32_t id) const { return Find(id) != nullptr; }

// Does not look for an existing node, so the caller must know the id is absent; a second node
// would hide the first from Find. The new node goes to the front of both its bucket and the list.
CVariableNode* CVariableList::AddNode(int32_t id) {
    CVariableNode* node = Node_Take(id);
    CVariableNode*& bucket = m_buckets[BucketOf(id)];
    node->bucketNext = bucket;
    bucket = node;
    node->listNext = m_head;
    m_head = node;
    ++m_count;
    return node;
}

CVariableNode* CVariableList::FindOrAdd(int32_t id) {
    CVariableNode* node = Find(id);
    return node ? node : AddNode(id);
}

bool CVariableList::GetVar(int32_t id, int32_t index, CValue* out) const {
    // The record is reset first, so a failure flag seen afterwards belongs to this access and not
    // to an earlier one.
    Script_State.run.arrayError.failed = false;
    const CVariableNode* node = Find(id);
    if (node) return CValue::GetElement(out, &node->value, index);
    out->kind = VALUE_REAL;
    out->pointer = nullptr;
    if (Script_State.run.undefinedIsError) {
        out->real = kUndefinedValue;
        return false;
    }
    out->real = 0.0;
    return true;
}

bool CVariableList::SetVar(int32_t id, int32_t index, const CValue* value) {
    Script_State.run.arrayError.failed = false;
    // The node is created before the write is tried, so a missing variable exists afterwards even
    // if SetElement fails.
    return CValue::SetElement(&FindOrAdd(id)->value, value, index);
}

void CVariableList::Assign(const CVariableList* other) {
    if (other == this) return;  // clearing first would lose everything
    Clear();
    if (!other) return;
    for (int32_t b = 0; b < kBucketCount; ++b) {
        for (const CVariableNode* n = other->m_buckets[b]; n; n = n->bucketNext) {
            // Adding without a lookup is fine here: this list was just emptied and other holds an
            // id once. Since each node is pushed at the front, a bucket's order comes out
            // reversed: 100064, 100000 becomes 100000, 100064.
            CValue::Copy(&AddNode(n->id)->value, &n->value);
        }
    }
}

// ---- saved form --------------------------------------------------------------------

void CVariableList::Save(IBuffer* buffer) const {
    CValue count = {};
    count.real = m_count;
    buffer->Write(BUFFER_S32, &count);
    for (int32_t b = 0; b < kBucketCount; ++b) {
        for (const CVariableNode* n = m_buckets[b]; n; n = n->bucketNext) {
            // Variables are stored by name and looked up again on loading, so the saved data does
            // not depend on the numeric ids.
            buffer->WriteString(Code_Variable_Name(n->id));
            CValue::Serialise(&n->value, buffer);
        }
    }
}

namespace {

bool Load_Count(IBuffer* buffer, int32_t* count) {
    CValue v = {};
    const bool ok = buffer->Read(BUFFER_S32, &v) == 0;
    *count = Convert_RealToInt32(v.real);
    CValue::Free(&v);
    return ok;
}

// Reads one name and value pair. An unknown name still has its value read, which leaves the buffer
// at the next entry; it is reported and skipped, and counts as success.
bool Load_Entry(CVariableList* list, IBuffer* buffer) {
    CValue name = {};
    if (buffer->Read(BUFFER_STRING, &name) != 0 || name.Kind() != VALUE_STRING || !name.text) {
        CValue::Free(&name);
        return false;
    }
    const int32_t id = Code_Variable_Find(name.text);
    CValue value = {};
    const bool ok = CValue::Deserialise(&value, buffer);
    if (ok && id >= 0) {
        CVariableNode* node = list->FindOrAdd(id);  // a repeated name keeps the last value
        CValue::Free(&node->value);
        // A plain struct copy hands the text or array over to the node, so value must not be freed
        // on this path.
        node->value = value;
    } else {
        if (ok) DebugConsole->Failure("WARNING: Load game failed to find variable \"%s\"\n", name.text);
        CValue::Free(&value);
    }
    CValue::Free(&name);
    return ok;
}

}  // namespace

bool CVariableList::Load(IBuffer* buffer) {
    Clear();
    int32_t count;
    if (!Load_Count(buffer, &count)) return false;
    // Zero is a valid empty list; a negative count is damage.
    if (count < 1) return count == 0;
    const int64_t left = int64_t{buffer->GetSize()} - buffer->GetPosition();
    // Checked before any entry is read: with 12 bytes left at most 2 entries fit, so a count of 3
    // is refused.
    if (count > left / kMinSavedEntryBytes) return false;
    for (int32_t i = 0; i < count; ++i) {
        if (!Load_Entry(this, buffer)) {
            Clear();
            return false;
        }
    }
    return true;
}

// ---- dumps -----------------------------------------------------------------------

namespace {

// Arrays only nest through copies; the cap keeps a deep one off the stack's end.
constexpr int kMaxPrintDepth = 256;
// Applies to the rows of an array and, separately, to the elements of each row.
constexpr int32_t kPrintLimit = 30;
// An error report in a loop prints every variable each time: a value shows
// this much of its printed form at most, then its length.
constexpr size_t kShownBytes = 400;

// A value's printed form, taken until it is full.
class ShownValue {
public:
    void Add(const char* text, size_t length) {
        if (m_full) return;
        // With 390 bytes held and 20 to add, the first 10 go in and the value is full. Text that
        // fits the room exactly does not make it full.
        const size_t room = kShownBytes - m_text.size();
        m_full = length > room;
        m_text.append(text, m_full ? room : length);
    }
    void Add(const char* text) { Add(text, strlen(text)); }
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char piece[64];
        va_list args;
        va_start(args, format);
        const int n = vsnprintf(piece, sizeof piece, format, args);
        va_end(args);
        // vsnprintf returns the length it wanted, which can exceed the piece, so it is clamped to
        // the 63 characters stored; an error adds nothing.
        Add(piece, n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof piece - 1));
    }
    bool Full() const { return m_full; }
    // The text, a cut one ending on a whole UTF-8 character.
    const std::string& Text() {
        if (!m_full) return m_text;
        // Steps back over continuation bytes to the last lead byte, then drops that character if
        // its bytes are not all there. A three-byte character with two bytes kept shortens 400
        // bytes to 398.
        size_t lead = m_text.size();
        while (lead > 0 && (Byte(lead - 1) & 0xC0) == 0x80) --lead;
        if (lead == 0) return m_text;
        const unsigned char first = Byte(lead - 1);
        const size_t need = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        if (m_text.size() - (lead - 1) < need) m_text.resize(lead - 1);
        return m_text;
    }

private:
    unsigned char Byte(size_t i) const { return static_cast<unsigned char>(m_text[i]); }

    std::string m_text;
    bool m_full = false;
};

void Print_At(ShownValue* out, const CValue* value, int depth) {
    switch (value->Kind()) {
        case VALUE_REAL: {
            const double d = value->real;
            const int32_t i = Convert_RealToInt32(d);
            // A whole number in the 32-bit range prints without decimals: 3.0 gives 3, while 2.5
            // gives 2.500000.
            if (static_cast<double>(i) == d) out->Format("%d", i);
            else out->Format("%f", d);
            break;
        }
        case VALUE_STRING:
            out->Add("\"");
            // Only what can still show is read: a long text costs no more than a short one.
            out->Add(value->text ? value->text : "", value->text ? strnlen(value->text, kShownBytes + 1) : 0);
            out->Add("\"");
            break;
        case VALUE_ARRAY: {
            out->Add("{ ");
            const CValueArray* array = value->array;
            // A null array, or one at the depth cap, counts as having no rows and prints as empty
            // braces.
            const int32_t rows = (array && depth < kMaxPrintDepth) ? array->rowCount : 0;
            for (int32_t r = 0; r < rows && r < kPrintLimit && !out->Full(); ++r) {
                out->Add("{ ");
                const CValueRow& row = array->rows[r];
                for (int32_t c = 0; c < row.length && c < kPrintLimit && !out->Full(); ++c) {
                    if (c > 0) out->Add(" ,");
                    Print_At(out, &row.elements[c], depth + 1);
                }
                if (row.length > kPrintLimit) out->Add(" ... ");
                out->Add("},  ");
            }
            if (rows > kPrintLimit) out->Add(" ... ");
            out->Add(" }");
            break;
        }
        default:
            break;
    }
}

}  // namespace

void Variable_PrintValue(tagIConsole* console, const CValue* value) {
    ShownValue shown;
    Print_At(&shown, value, 0);
    const std::string& text = shown.Text();
    // Both quotes count towards the limit, so a text of up to 398 bytes is shown whole. A real is
    // far too short to fill it, so the last branch is reached by arrays.
    if (!shown.Full()) {
        console->Output("%s", text.c_str());
    } else if (value->Kind() == VALUE_STRING) {
        console->Output("%s... (%d characters)", text.c_str(), UTF8_Length(value->text));
    } else {
        console->Output("%s... (%d rows)", text.c_str(), value->array ? value->array->rowCount : 0);
    }
}

void CVariableList::Dump(tagIConsole* console) const {
    for (int32_t b = 0; b < kBucketCount; ++b) {
        for (const CVariableNode* n = m_buckets[b]; n; n = n->bucketNext) {
            console->Output("%s(%d) = ", Code_Variable_Name(n->id), n->id);
            Variable_PrintValue(console, &n->value);
            console->Output("\n");
        }
    }
}

// ---- the shared stack ----------------------------------------------------------------

void CVariableList::FreePool() {
    // Frees only parked nodes, whose values Node_Give already released. Nodes still in a list are
    // untouched and would return to the stack when that list is cleared, so lists should be gone
    // first.
    while (State().freeNodes) {
        CVariableNode* next = State().freeNodes->listNext;
        MEM_FREE(State().freeNodes);
        State().freeNodes = next;
    }
    State().freeNodeCount = 0;
}

int32_t CVariableList::PoolCount() { return State().freeNodeCount; }

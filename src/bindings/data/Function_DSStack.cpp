// ds_stack_* and ds_queue_* handlers.
#include "bindings/data/Function_DS.h"

using namespace DSArgs;

// Stacks and queues live in separate tables, so the same number can name one of each. A number is
// only meaningful to the family of handlers that created it.
QM_DS_HANDLER(F_DsStackCreate) { Real(result, DS_Stacks().Add(new CDS_Stack())); }
QM_DS_HANDLER(F_DsStackDestroy) { Destroy(DS_Stacks(), args); }

QM_DS_HANDLER(F_DsStackClear) {
    if (CDS_Stack* s = Get(DS_Stacks(), args)) s->Clear();
}

QM_DS_HANDLER(F_DsStackCopy) {
    CDS_Stack *dst, *src;
    // Nothing is copied unless both stacks exist; the first one named is the target.
    if (GetPair(DS_Stacks(), args, &dst, &src)) dst->Copy(src);
}

QM_DS_HANDLER(F_DsStackSize) {
    if (CDS_Stack* s = Get(DS_Stacks(), args)) Real(result, s->Size());
}

QM_DS_HANDLER(F_DsStackEmpty) {
    if (CDS_Stack* s = Get(DS_Stacks(), args)) Real(result, s->Empty() ? 1.0 : 0.0);
}

QM_DS_HANDLER(F_DsStackPush) {
    if (CDS_Stack* s = Get(DS_Stacks(), args)) s->Push(&args[1]);
}

QM_DS_HANDLER(F_DsStackPop) {
    // Pop removes the entry it returns, while the top handler below returns it and leaves the
    // stack unchanged.
    if (CDS_Stack* s = Get(DS_Stacks(), args)) Value(result, s->Pop());
}

QM_DS_HANDLER(F_DsStackTop) {
    if (CDS_Stack* s = Get(DS_Stacks(), args)) Value(result, s->Top());
}

QM_DS_HANDLER(F_DsStackWrite) {
    if (CDS_Stack* s = Get(DS_Stacks(), args)) Text(result, s->Write());
}

QM_DS_HANDLER(F_DsStackRead) {
    CDS_Stack* s = Get(DS_Stacks(), args);
    // The text is fetched even when no stack was found, but it is used only if both are present.
    if (const char* text = ReadText(args, 1); s && text) s->Read(text);
}

// From here on the handlers repeat the stack pattern against the queue table.
QM_DS_HANDLER(F_DsQueueCreate) { Real(result, DS_Queues().Add(new CDS_Queue())); }
QM_DS_HANDLER(F_DsQueueDestroy) { Destroy(DS_Queues(), args); }

QM_DS_HANDLER(F_DsQueueClear) {
    if (CDS_Queue* q = Get(DS_Queues(), args)) q->Clear();
}

QM_DS_HANDLER(F_DsQueueCopy) {
    CDS_Queue *dst, *src;
    if (GetPair(DS_Queues(), args, &dst, &src)) dst->Copy(src);
}

QM_DS_HANDLER(F_DsQueueSize) {
    if (CDS_Queue* q = Get(DS_Queues(), args)) Real(result, q->Size());
}

QM_DS_HANDLER(F_DsQueueEmpty) {
    if (CDS_Queue* q = Get(DS_Queues(), args)) Real(result, q->Empty() ? 1.0 : 0.0);
}

QM_DS_HANDLER(F_DsQueueEnqueue) {
    if (CDS_Queue* q = Get(DS_Queues(), args)) q->Enqueue(&args[1]);
}

QM_DS_HANDLER(F_DsQueueDequeue) {
    // Takes the entry out as it returns it; head and tail below only look, one at each end.
    if (CDS_Queue* q = Get(DS_Queues(), args)) Value(result, q->Dequeue());
}

QM_DS_HANDLER(F_DsQueueHead) {
    if (CDS_Queue* q = Get(DS_Queues(), args)) Value(result, q->Head());
}

QM_DS_HANDLER(F_DsQueueTail) {
    if (CDS_Queue* q = Get(DS_Queues(), args)) Value(result, q->Tail());
}

QM_DS_HANDLER(F_DsQueueWrite) {
    if (CDS_Queue* q = Get(DS_Queues(), args)) Text(result, q->Write());
}

QM_DS_HANDLER(F_DsQueueRead) {
    CDS_Queue* q = Get(DS_Queues(), args);
    // Without text the queue keeps its entries.
    if (const char* text = ReadText(args, 1); q && text) q->Read(text);
}

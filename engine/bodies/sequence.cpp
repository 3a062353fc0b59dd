// Sequences of a body: the sequence block, the blend table, the whole-tick state machine and
// path sequences.

#include "base/core/osi_log.h"
#include "engine/bodies/body.h"
#include "engine/bodies/body_local.h"
#include "engine/core/engine_state.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A body's sequences are read, played and left here. A sequence holds animation lists for start,
// loop, exit and end, plus an optional blend table for entering it from another animation.
// PlaySequence only raises a request flag; SequenceStep consumes it on each whole tick, moving
// from start or blend into the loop while requests keep coming and out through an exit animation
// once they stop. A path sequence bypasses that machine: RunPathSequence plans the loop count and
// drift, and PathStep carries the plan out on every step. List entries only refer to animations,
// so freeing a list leaves these alone.
void FreeList(e3dSeqList &list) {
    for (e3dSeqEntry *e = list.head; e;) {
        e3dSeqEntry *next = e->next;
        std::free(e);
        e = next;
    }
    list = e3dSeqList{};
}

// Appends at the tail so that file order is kept, which matters because loop and exit entries are
// paired by position. False means memory ran out.
bool AppendEntry(e3dSeqList &list, e3dAnimation *animation) {
    e3dSeqEntry *e = static_cast<e3dSeqEntry *>(std::calloc(1, sizeof(e3dSeqEntry)));
    if (!e)
        return false;
    e->animation = animation;
    e->prev = list.tail;
    if (list.tail)
        list.tail->next = e;
    else
        list.head = e;
    list.tail = e;
    ++list.count;
    return true;
}

e3dAnimation *AnimationOf(const e3dSeqEntry *e) { return e ? e->animation : nullptr; }

// The entry of the loop list whose animation is a, and its exit partner (same position).
bool FindLoopEntry(const e3dSequence *s, const e3dAnimation *a, e3dSeqEntry **loop,
                   e3dSeqEntry **exit) {
    // The exit list is walked in step with the loop list, so the third loop entry gets the third
    // exit. A shorter exit list gives a null partner, and when nothing matches neither output is
    // written.
    e3dSeqEntry *x = s->exit.head;
    for (e3dSeqEntry *l = s->loop.head; l; l = l->next, x = x ? x->next : nullptr)
        if (l->animation == a) {
            *loop = l;
            *exit = x;
            return true;
        }
    return false;
}

// The entry after e in its list; past the end the head of wrap (null: none).
e3dSeqEntry *NextOr(e3dSeqEntry *e, e3dSeqEntry *wrap) { return e && e->next ? e->next : wrap; }

e3dBlendEntry *BlendEntryOf(e3dSequence *s, const e3dAnimation *a) {
    // The table is indexed by animation number and sized when it was read, so an animation
    // numbered beyond it simply has no row.
    if (!s || !s->blendTable || !a || a->number < 0 || a->number >= s->blendCount)
        return nullptr;
    return &s->blendTable[a->number];
}

// Completes the blend table from the loop, exit and start lists.
void CompleteBlendTable(e3dSequence *s) {
    e3dAnimation *firstStart = AnimationOf(s->start.head);
    e3dSeqEntry *x = s->exit.head;
    // First pass, a row for each loop animation: play the one after it, then join the loop two
    // ahead. With loop A B C and exits X Y Z, the row of A gets next B, loop C and exit Z. Rows
    // read from the file for these animations are replaced.
    for (e3dSeqEntry *l = s->loop.head; l; l = l->next, x = x ? x->next : nullptr) {
        e3dBlendEntry *b = BlendEntryOf(s, l->animation);
        if (!b)
            continue;
        e3dSeqEntry *l1 = NextOr(l, s->loop.head);
        e3dSeqEntry *l2 = NextOr(l1, s->loop.head);
        // The exit two ahead; past the exit list the end list's head, then the entry itself;
        // an exit position that has run off its list falls back to the loop head.
        e3dSeqEntry *x2 = s->loop.head;
        if (x) {
            e3dSeqEntry *x1 = x->next ? x->next : s->end.head ? s->end.head : x;
            x2 = x1->next ? x1->next : s->end.head ? s->end.head : x1;
        }
        *b = {l->animation, AnimationOf(l1), l2, x2};
    }
    // Second pass: from an exit animation the sequence is entered again through its first start
    // animation and then from the loop head. An animation in both lists keeps this row.
    for (e3dSeqEntry *e = s->exit.head; e; e = e->next)
        if (e3dBlendEntry *b = BlendEntryOf(s, e->animation))
            *b = {e->animation, firstStart, s->loop.head, s->exit.head};
    // Third pass: the animation a row blends through gets a row of its own, so the sequence can
    // also be entered from there. If the row of A says next B and loop C in a loop A B C, the row
    // of B gets next C and loop A. Rows are handled in number order, so one written here can feed
    // a later one.
    for (std::int32_t i = 0; i < s->blendCount; ++i) {
        // Taken as a copy because the row written below may be this same row, when an animation
        // blends into itself.
        e3dBlendEntry p = s->blendTable[i];
        if (!p.animation || !p.next)
            continue;
        e3dBlendEntry *b = BlendEntryOf(s, p.next);
        if (!b)
            continue;
        b->animation = p.next;
        b->next = AnimationOf(p.loop);
        e3dSeqEntry *loop = nullptr, *exit = nullptr;
        if (p.loop && FindLoopEntry(s, p.loop->animation, &loop, &exit)) {
            // The blend now plays the loop animation itself, so the loop has to be joined one
            // entry later, with that entry's exit partner.
            e3dSeqEntry *after = NextOr(loop, s->loop.head);
            e3dSeqEntry *dummy = nullptr, *partner = nullptr;
            FindLoopEntry(s, after->animation, &dummy, &partner);
            b->loop = after;
            b->exit = partner;
        }
    }
}

// A list line naming an animation the body lacks: a message box and a warning.
void ReportMissing(int which, const char *animation, const char *sequence, const char *body) {
    char text[256];
    switch (which) {
    case 0:
        std::snprintf(text, sizeof text, "seq: Cant'find %s in 1>0 nella stop %s del body %s",
                      animation, sequence, body);
        break;
    case 1:
        std::snprintf(text, sizeof text, "seq: Cant'find %s in 0>1 nella start %s del body %s",
                      animation, sequence, body);
        break;
    case 2:
        std::snprintf(text, sizeof text, "seq: Cant'find %s in 1>1 nella seq %s del body %s",
                      animation, sequence, body);
        break;
    default:
        std::snprintf(text, sizeof text, "seq: Cant'find %s in 1>0 nella seq %s del body %s",
                      animation, sequence, body);
        break;
    }
    osi_ShowMessage("%s", text);
    osi_WarningLog("%s", text);
}

} // namespace

// Blend rows point into the loop, exit and end lists, so table and lists go together. The sequence
// is not unlinked from its body here, so the caller must see to it that neither the body's list
// nor currentSequence still names it.
void e3dSequence_Free(e3dSequence *s) {
    if (!s)
        return;
    FreeList(s->start);
    FreeList(s->stop);
    FreeList(s->loop);
    FreeList(s->exit);
    FreeList(s->end);
    std::free(s->blendTable);
    std::free(s);
}

e3dSequence *e3dBody::NewSequence(const char *sequenceName) {
    e3dSequence *s = static_cast<e3dSequence *>(std::calloc(1, sizeof(e3dSequence)));
    if (!s)
        return nullptr;
    if (sequenceName) {
        std::strncpy(s->name, sequenceName, E3D_NAME_SIZE);
        s->name[E3D_NAME_SIZE - 1] = 0;
    }
    // The position in this list is the sequence's number for PlaySequenceNumber and
    // RunPathSequence, so appending keeps earlier numbers valid.
    e3dRecordList_Append(sequences, s);
    return s;
}

e3dSequence *e3dBody::FindSequence(const char *sequenceName) const {
    if (!sequenceName)
        return nullptr;
    // Names are compared without regard to case, and of two equal names the earlier one is found.
    for (e3dSequence *s = sequences.head; s; s = s->next)
        if (!strcasecmp(s->name, sequenceName))
            return s;
    return nullptr;
}

// Reads one sequence block into s. On a 0 result s keeps what was read so far and still belongs to
// the caller.
std::int32_t e3dBody::ReadSequence(e3dSequence *s, e3dTokenStream *stream) {
    if (!s || !stream)
        return 0;
    struct ListWord {
        const char *a, *b;
        e3dSeqList e3dSequence::*list;
        int which;
    };
    static const ListWord kLists[] = {
        {"0>0", "stop", &e3dSequence::stop, 0},
        {"0>1", "start", &e3dSequence::start, 1},
        {"1>1", "seq", &e3dSequence::loop, 2},
        {"1>0", "fromseq", &e3dSequence::exit, 3},
    };
    e3dBodyToken token(stream);
    while (e3dBody_NextToken(stream, token)) {
        const char *w = token.c_str();
        if (!std::strcmp(w, "}"))
            break;
        if (!std::strcmp(w, "{"))
            continue;
        const ListWord *list = nullptr;
        // Each list has two spellings, such as "1>1" and "seq".
        for (const ListWord &l : kLists)
            if (!strcasecmp(w, l.a) || !strcasecmp(w, l.b))
                list = &l;
        if (list) {
            char last[E3D_NAME_SIZE * 8];
            std::snprintf(last, sizeof last, "%s", token.c_str());
            // Takes names up to the end of the line. A second line with the same word adds to the
            // list instead of replacing it.
            while (e3dBody_NextToken(stream, token, 1)) {
                std::snprintf(last, sizeof last, "%s", token.c_str());
                e3dAnimation *a = FindAnimation(token.c_str());
                if (!a) {
                    ReportMissing(list->which, token.c_str(), s->name, name);
                    return 0;
                }
                if (!AppendEntry(s->*(list->list), a))
                    return 0;
            }
            // The line's end, with the last word read, for tracing a scene's sequences.
            static const char *const kDirection[] = {"1>0", "0>1", "1>1", "1>0"};
            e3dExtraLog("Parse error in seq [%s] %s \"%s\"", s->name, kDirection[list->which],
                        last);
        } else if (!strcasecmp(w, "end_seq") || !strcasecmp(w, "endseq")) {
            // Unlike the other lists this one is a braced block, so it ends at its own "}" and not
            // at the end of the line.
            while (e3dBody_NextToken(stream, token) && std::strcmp(token.c_str(), "}")) {
                if (!std::strcmp(token.c_str(), "{"))
                    continue;
                // A name that is no animation of the body is skipped.
                if (e3dAnimation *a = FindAnimation(token.c_str()))
                    if (!AppendEntry(s->end, a))
                        return 0;
            }
        } else if (!strcasecmp(w, "table") || !strcasecmp(w, "blending")) {
            std::free(s->blendTable);
            // The rows cover the animations the body has now, so the animations have to be read
            // before this block.
            s->blendCount = animations.count;
            // At least one row is asked for, because calloc with a count of 0 may return null and
            // that would look like a failed allocation.
            s->blendTable = static_cast<e3dBlendEntry *>(std::calloc(
                std::size_t(s->blendCount > 0 ? s->blendCount : 1), sizeof(e3dBlendEntry)));
            if (!s->blendTable) {
                s->blendCount = 0;
                osi_ErrorLog("Cannot allocate Blend Table for Seq %s of body %s", s->name, name);
                return 0;
            }
            e3dBodyToken second(stream), third(stream);
            // Each row is three names: the animation playing now, the one to blend through and the
            // loop animation to go on with.
            while (e3dBody_NextToken(stream, token) && std::strcmp(token.c_str(), "}")) {
                if (!std::strcmp(token.c_str(), "{"))
                    continue;
                if (!e3dBody_NextToken(stream, second) || !e3dBody_NextToken(stream, third))
                    break;
                e3dAnimation *p = FindAnimation(token.c_str());
                e3dAnimation *b = FindAnimation(second.c_str());
                if (!p || !b) {
                    osi_FatalError("Error searching ani %s in body %s",
                                   !p ? token.c_str() : second.c_str(), name);
                    return 0;
                }
                e3dAnimation *l = FindAnimation(third.c_str());
                if (!l) {
                    osi_ErrorLog("Error searching ani %s in body %s", third.c_str(), name);
                    return 0;
                }
                e3dSeqEntry *loop = nullptr, *exit = nullptr;
                // The loop and exit lists must already have been read for this to find anything.
                // Otherwise both stay null, and SequenceStep joins the loop at its head after the
                // blend.
                FindLoopEntry(s, l, &loop, &exit);
                if (e3dBlendEntry *entry = BlendEntryOf(s, p))
                    *entry = {p, b, loop, exit};
            }
        }
    }
    // Done after the closing brace, when all lists are complete, since the generated rows depend
    // on loop, exit, start and end together.
    if (s->blendTable)
        CompleteBlendTable(s);
    return 1;
}

std::int32_t e3dBody::PlaySequence(const char *sequenceName, float *distanceCounter) {
    e3dSequence *s = FindSequence(sequenceName);
    // An unknown name stays -1, which PlaySequenceNumber refuses with 0.
    std::int32_t number = -1;
    if (s) {
        number = 0;
        for (e3dSequence *t = sequences.head; t && t != s; t = t->next)
            ++number;
    }
    return PlaySequenceNumber(number, distanceCounter);
}

// Asks for the sequence during the next whole tick; no animation is started here. The request
// lasts for one whole tick, so a caller that wants the sequence to go on has to call again after
// each.
std::int32_t e3dBody::PlaySequenceNumber(std::int32_t number, float *distanceCounter) {
    // The first request before a tick wins, and further ones get 0 until SequenceStep has cleared
    // the flag.
    if ((flags & e3dBODY_SEQUENCE_REQUEST) || number < 0)
        return 0;
    e3dSequence *s = SequenceAt(number);
    if (!s)
        return 0;
    // Only a change of sequence restarts the state machine. Asking again for the current one lets
    // it run on.
    if (s != currentSequence)
        sequenceState = e3dSEQ_NOT_STARTED;
    currentSequence = s;
    flags |= e3dBODY_SEQUENCE_REQUEST;
    // The caller's counter is kept by address and lowered later in SequenceStep, so the variable
    // must live as long as the sequence uses it. A counter already at 0 or below is not followed.
    s->distanceCounter = distanceCounter && *distanceCounter > 0 ? distanceCounter : nullptr;
    return 1;
}

namespace {

// Starts a within the sequence (nothing for a null animation); true when it started.
bool StartIn(e3dBody *body, e3dAnimation *a, float overshoot) {
    if (!a)
        return false;
    body->StartAnimation(a, overshoot, true);
    return true;
}

// Leaves the sequence through a as a plain animation; with none the sequence is dropped and
// the current animation plays on.
void Leave(e3dBody *body, e3dAnimation *a) {
    body->sequenceState = e3dSEQ_LEAVING;
    if (a) {
        body->StartAnimation(a, 0, false);
        return;
    }
    body->currentSequence = nullptr;
    body->sequenceState = e3dSEQ_NOT_STARTED;
}

// Carries out the plan of RunPathSequence: first animation, counted loops, end animation, arrival.
// Apart from the drift, it acts only when the current animation has reached its last frame.
void PathStep(e3dBody *body, float step) {
    e3dSequence *s = body->currentSequence;
    e3dAnimation *cur = body->currentAnimation;
    bool ended = cur && body->frame >= float(cur->frames);
    // The part of the step that went past the end is handed to the next animation, so no movement
    // time is lost. Frame 10.5 of a 10-frame animation gives 0.5.
    float overshoot = cur ? body->frame - float(cur->frames) : 0;
    e3dAnimation *endAnimation = AnimationOf(body->pathEndEntry);
    switch (body->pathState) {
    case e3dPATH_FIRST:
        if (!ended)
            break;
        // A path too short for a loop has count 0 and goes straight to the end animation.
        if (body->pathLoopCount != 0 && StartIn(body, AnimationOf(body->pathLoopCursor), overshoot))
            body->pathState = e3dPATH_LOOP;
        else {
            StartIn(body, endAnimation, 0);
            body->pathState = e3dPATH_END;
        }
        break;
    case e3dPATH_LOOP:
        if (!ended)
            break;
        // The count includes the loop that has just ended. Starting from 2, the first end finds 2
        // and plays another loop, the second finds 1 and moves on to the end animation, so two
        // loops are played.
        if (body->pathLoopCount-- <= 1) {
            StartIn(body, endAnimation, overshoot);
            body->pathState = e3dPATH_END;
        } else {
            body->pathLoopCursor = NextOr(body->pathLoopCursor, s ? s->loop.head : nullptr);
            StartIn(body, AnimationOf(body->pathLoopCursor), overshoot);
        }
        break;
    case e3dPATH_END:
        if (ended) {
            // Setting the position exactly removes whatever rounding the animations and the drift
            // have left over.
            body->position = body->pathEndPoint;
            body->pathState = e3dPATH_ARRIVED;
        }
        break;
    default:
        break;
    }
    // Once arrived the body stays on the end point.
    if (body->pathState != e3dPATH_END && body->pathState != e3dPATH_ARRIVED) {
        e3dVector d;
        // The drift spreads the distance that whole animations cannot cover, and a step of 0.5
        // adds half of it. The end animation gets none, because the loop branch of RunPathSequence
        // divides the rest over the first and loop frames only.
        body->pathStep.Scale(d, step);
        body->position.AddAssign(d);
    }
}

} // namespace

// Runs once per step of the body. Travel counting and path sequences work on partial steps too,
// while the start, loop and exit logic waits for a whole tick.
void e3dBody::SequenceStep(float step, bool wholeTick) {
    e3dSequence *s = currentSequence;
    e3dAnimation *cur = currentAnimation;
    if (!s || !cur)
        return;
    // One animation's travel is taken off when the frame stands exactly on its end. This comes
    // before the machine below, which may replace the current animation.
    if (s->distanceCounter && frame == float(cur->frames))
        *s->distanceCounter -= cur->travelDistance;
    if (flags & e3dBODY_PATH_MODE) {
        PathStep(this, step);
        flags &= ~std::uint32_t(e3dBODY_SEQUENCE_REQUEST);
        return;
    }
    // Returning here leaves the request flag up, so a request made between ticks is still seen by
    // the next whole one.
    if (!wholeTick)
        return;
    bool request = (flags & e3dBODY_SEQUENCE_REQUEST) != 0;
    bool ended = frame >= float(cur->frames);
    float overshoot = frame - float(cur->frames);
    e3dAnimation *firstStart = AnimationOf(s->start.head);
    if (request) {
        switch (sequenceState) {
        case e3dSEQ_NOT_STARTED: {
            e3dBlendEntry *b = BlendEntryOf(s, cur);
            // With a usable row the current animation plays to its end and is then blended out of.
            // Without one the first start animation cuts in at once.
            if (b && b->animation && b->next && cur != firstStart) {
                if (ended) {
                    blendEntry = b;
                    // The state changes only if something really started; otherwise the same step
                    // is tried again on a later tick with a request.
                    if (StartIn(this, b->next, 0))
                        sequenceState = e3dSEQ_BLEND;
                }
            } else if (StartIn(this, firstStart, 0)) {
                sequenceState = e3dSEQ_START;
            }
            break;
        }
        case e3dSEQ_START:
            if (ended) {
                // Loop and exit cursors are set together and move in pairs, so the exit cursor
                // names the way out of the loop animation now playing.
                sequenceCursor = s->loop.head;
                exitCursor = s->exit.head;
                if (StartIn(this, AnimationOf(sequenceCursor), overshoot))
                    sequenceState = e3dSEQ_LOOP;
            }
            break;
        case e3dSEQ_BLEND:
            if (ended) {
                // The blend animation stood in for one loop step, so the loop goes on at the entry
                // the row names.
                sequenceCursor = blendEntry ? blendEntry->loop : nullptr;
                exitCursor = blendEntry ? blendEntry->exit : nullptr;
                if (!sequenceCursor) {
                    sequenceCursor = s->loop.head;
                    exitCursor = s->exit.head;
                }
                if (StartIn(this, AnimationOf(sequenceCursor), overshoot))
                    sequenceState = e3dSEQ_LOOP;
            }
            break;
        case e3dSEQ_LOOP:
            if (ended) {
                sequenceCursor = sequenceCursor ? sequenceCursor->next : nullptr;
                exitCursor = exitCursor ? exitCursor->next : nullptr;
                // The loop list decides when to wrap, and both cursors then go back to their
                // heads. A shorter exit list leaves its cursor null until that happens.
                if (!sequenceCursor) {
                    sequenceCursor = s->loop.head;
                    exitCursor = s->exit.head;
                }
                StartIn(this, AnimationOf(sequenceCursor), overshoot);
            }
            break;
        default:
            break;
        }
    } else if (ended) {
        switch (sequenceState) {
        case e3dSEQ_START:
            Leave(this, AnimationOf(s->exit.tail));
            break;
        case e3dSEQ_BLEND: {
            // The row's exit belongs to the loop entry due after the blend, so the one before it
            // fits the blend animation itself. With next B, loop C and exit Z in a list X Y Z,
            // leaving after B takes Y.
            e3dSeqEntry *x = blendEntry && blendEntry->exit ? blendEntry->exit->prev : nullptr;
            Leave(this, AnimationOf(x ? x : s->exit.tail));
            break;
        }
        case e3dSEQ_LOOP:
            // An exit list shorter than the loop leaves through its last entry.
            Leave(this, AnimationOf(exitCursor ? exitCursor : s->exit.tail));
            break;
        default:
            break;
        }
    }
    flags &= ~std::uint32_t(e3dBODY_SEQUENCE_REQUEST | e3dBODY_PATH_MODE);
}

// Called repeatedly while the body walks: the first call plans the path and starts it, and later
// ones only report. The result turns to 0 on arrival, and a call with null points stops the path.
std::int32_t e3dBody::RunPathSequence(std::int32_t number, const e3dVector *points,
                                      std::int32_t count) {
    // Checked before the points, so a stopping call with null points still has to pass a positive
    // count.
    if (count <= 0)
        return 0;
    if (number < 0) {
        osi_ShowMessage("ERROR! RunPathSequence on %s anim -1", name);
        osi_WarningLog("ERROR! RunPathSequence on %s anim -1", name);
        return 0;
    }
    e3dSequence *s = SequenceAt(number);
    if (!s)
        return 0;
    e3dSequence *before = currentSequence;
    if (s != currentSequence)
        sequenceState = e3dSEQ_NOT_STARTED;
    currentSequence = s;
    flags &= ~std::uint32_t(e3dBODY_SEQUENCE_REQUEST);
    if (!points) {
        flags &= ~std::uint32_t(e3dBODY_SEQUENCE_REQUEST | e3dBODY_PATH_MODE);
        s->pathProgress = s->pathLength = 0;
        pathState = e3dPATH_NONE;
        return 0;
    }
    // A path is planned only when none is running and either no sequence was current or this one
    // is being left, so later calls do not restart it.
    if (!(flags & e3dBODY_PATH_MODE) && (!before || sequenceState == e3dSEQ_LEAVING)) {
        e3dAnimation *first = AnimationOf(s->start.head);
        if (!first) {
            osi_WarningLog("RunPathSequence: sequence %s of body %s has no start animation",
                           s->name, name);
            return 0;
        }
        pathEndPoint = points[count - 1];
        e3dVector direction{};
        points[0].Sub(direction, position);
        // A body already standing on the first point has no direction, and normalising a zero
        // vector would divide by zero.
        if (direction.Dot(direction) > 0)
            direction.Normalize(direction);
        s->pathProgress = 0;
        double length = 0;
        e3dVector from = position;
        // The length follows the points from where the body stands: from 0 over points at 3 and 10
        // it is 3 + 7 = 10.
        for (std::int32_t i = 0; i < count; ++i) {
            length += points[i].Distance(from);
            from = points[i];
        }
        s->pathLength = float(length);
        e3dAnimation *loopAnimation = AnimationOf(s->loop.head);
        double fd = first->travelDistance;
        std::int32_t n = 0;
        double rest, rate = 0;
        e3dSeqEntry *endEntry = s->end.head;
        // A loop animation that does not travel cannot cover the path: the end animation and
        // the rate carry the whole distance instead of an endless or undefined loop count.
        if (length > fd && loopAnimation && loopAnimation->travelDistance > 0) {
            double ld = loopAnimation->travelDistance;
            // As many whole loops as fit after the first animation. For length 100, first 10 and
            // loop 20 that is floor(90 / 20) = 4, which leaves u = 10.
            double loops = std::floor((length - fd) / ld);
            // The cap keeps the conversion to a 32-bit integer in range for huge paths or tiny
            // loop travel. Whatever it cuts off stays in u and goes into the drift.
            n = loops > 1e6 ? 1000000 : std::int32_t(loops);
            double u = length - fd - n * ld;
            endEntry = nullptr;
            // Searched from the tail, so the last end animation that fits into u is taken. With
            // travels 4, 8 and 12 and u = 10 it is the one with 8, leaving a rest of 2.
            for (e3dSeqEntry *e = s->end.tail; e && !endEntry; e = e->prev)
                if (e->animation && e->animation->travelDistance <= u)
                    endEntry = e;
            // When none fits, the first one is used and the rest turns negative, so the drift then
            // works against the walking direction.
            if (!endEntry)
                endEntry = s->end.head;
            rest = u - (endEntry && endEntry->animation ? endEntry->animation->travelDistance : 0);
            // The rest is spread over the frames before the end animation. A rest of 2 over 4
            // loops of 20 frames and a first animation of 10 is 2 / 90 per frame.
            double frames = double(loopAnimation->frames) * n + first->frames;
            rate = frames > 0 ? rest / frames : 0;
        } else {
            rest = length - fd;
            rate = first->frames > 0 ? rest / first->frames : 0;
        }
        pathRest = float(rest);
        pathRate = float(rate);
        direction.Scale(pathStep, pathRate);
        pathLoopCount = n;
        pathEndEntry = endEntry;
        // Only the address is kept; the points are not copied.
        pathPoints = points;
        pathLoopCursor = nullptr;
        // An odd loop count begins with the second start animation if there is one, and otherwise
        // one entry into the loop list. In a loop A B, 3 loops then play B A B and end on B, just
        // as 2 loops play A B.
        if (n % 2 == 1) {
            pathLoopCursor = s->loop.head;
            if (s->start.head && s->start.head->next)
                first = s->start.head->next->animation;
            else
                pathLoopCursor = NextOr(s->loop.head, s->loop.head);
        } else if (n != 0) {
            pathLoopCursor = s->loop.head;
        }
        pathFirstAnimation = first;
        StartAnimation(first, 0, true);
        pathState = e3dPATH_FIRST;
        flags |= e3dBODY_PATH_MODE;
    }
    // PathStep sets this state at the end point. Path mode is switched off here, so the 0 tells
    // the caller that the walk is over.
    if (pathState == e3dPATH_ARRIVED) {
        pathState = e3dPATH_NONE;
        flags &= ~std::uint32_t(e3dBODY_PATH_MODE);
        return 0;
    }
    return 1;
}

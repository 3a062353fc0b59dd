#pragma once
// ge_StepContacts, the contacts that one car body's collision test with the track finds in
// one step, before they become contact joints. Each joint costs the dynamics step more than
// the last, so a body keeps at most GE_BODY_STEP_CONTACTS of them whatever the number of
// triangles its box meets. Game thread only.

#include <ode/ode.h>

#include <cstdint>

// Contact joints one car body makes in one step: a box resting on a face meets each of the
// few triangles under it at up to 3 points.
constexpr int32_t GE_BODY_STEP_CONTACTS = 32;

struct ge_StepContacts {
    // Keeps the contact while fewer than GE_BODY_STEP_CONTACTS are kept; past that, a contact
    // deeper than the shallowest kept one takes its place, and any other is dropped.
    void Offer(const dContact &c);
    // Puts the kept contacts back in the order they were offered: the joints are made in
    // that order, so a step within the limit is the same as one without it.
    void SortByFinding();

    dContact kept[GE_BODY_STEP_CONTACTS];
    uint32_t found[GE_BODY_STEP_CONTACTS]; // the offer number of each kept contact
    int32_t count = 0;                     // contacts kept
    uint32_t offered = 0;                  // contacts offered, kept or not
};

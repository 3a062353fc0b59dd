// Property tables, references and links: a light's colour follows a body's position, ranges,
// modes, conversions, lookup order, and links of removed objects.

#include "engine/bodies/property_link.h"

#include "../engine_state_guard.h"
#include "base/core/osi_log.h"
#include "engine/abi/body_layout.h"
#include "engine/abi/light_layout.h"
#include "engine/abi/material_layout.h"
#include "engine/abi/mesh_layout.h"
#include "engine/abi/physics_layout.h"
#include "engine/bodies/body.h"
#include "engine/bodies/physics_local.h"
#include "engine/core/property_list.h"
#include "engine/core/scene_list.h"
#include "engine/objects/light.h"
#include "engine/objects/mesh.h"
#include "engine/readers/light_script.h"
#include "engine/render/mesh_factory.h"
#include "engine/scene/scene_life.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct LinkScene {
    // Declared first, so it is destroyed last, after the destructor body has deleted the scene.
    test::EngineStateGuard hooks;
    e3dScene *scene;
    // The readers and the body and physics parts are installed before the scene is made and before
    // a test parses Body, Light or force blocks.
    explicit LinkScene(const char *name) {
        e3dSceneLanguage_AddMeshAndLightReaders();
        e3dBody_Install();
        e3dPhysics_Install();
        scene = e3dNewScene(name, nullptr);
    }
    ~LinkScene() { e3dDeleteScene(scene); }
    std::int32_t Parse(const char *text) { return scene->ParseScript(text, 1, nullptr); }
    e3dLight *Light(const char *name) { return static_cast<e3dLight *>(scene->FindLight(name)); }
    // A dynamic_cast of null gives null, so a body that was not found reaches the test as a null
    // pointer and can be asserted on.
    e3dBody *Body(const char *name) { return dynamic_cast<e3dBody *>(scene->FindBody(name)); }
};

TEST(PropertyLink, ALightsColourFollowsABodysPosition) {
    LinkScene s("link-colour");
    // The two lights use both spellings of a source: with a kind word (body&man.position) and
    // without (man.posY). The first target is a whole colour, the second one component of it.
    ASSERT_EQ(s.Parse("Body man { Position 0.25 0.5 0.75 }\n"
                      "Light lamp { link color to body&man.position }\n"
                      "Light dim { link colorG multiplicate man.posY }"),
              1);
    e3dLight *lamp = s.Light("lamp"), *dim = s.Light("dim");
    e3dBody *man = s.Body("man");
    ASSERT_TRUE(lamp && dim && man);
    EXPECT_EQ(s.scene->propertyLinks.count, 2);
    // The factor posY stays 0.5 while only x changes, so three evaluations take the green from 0.8
    // to 0.4, 0.2 and 0.1. The "to" link of lamp overwrites its target and so does not build up.
    dim->colour[1] = 0.8f;
    for (float x : {0.25f, 0.5f, 1.0f}) {
        man->position.x = x;
        // Animating the bodies also evaluates the scene's links, so no separate call is needed.
        s.scene->AnimateBodies(1.0f, true);
        EXPECT_FLOAT_EQ(lamp->colour[0], x);
        EXPECT_FLOAT_EQ(lamp->colour[1], 0.5f);
        EXPECT_FLOAT_EQ(lamp->colour[2], 0.75f);
    }
    // Multiplied once per evaluation.
    EXPECT_FLOAT_EQ(dim->colour[1], 0.8f * 0.125f);
}

TEST(PropertyLink, BadReferencesLogAndMakeNoLink) {
    LinkScene s("link-bad");
    // The parse still succeeds with three refused links: the first source is refused although the
    // camera exists, the second names a target the light does not have, and the third asks the
    // scene for a property.
    ASSERT_EQ(s.Parse("Camera cam { }\nBody man { }\n"
                      "Light lamp { link color to camera&cam.position }\n"
                      "Light two { link nothing to man.position }\n"
                      "Light three { link color to scene&x.y }"),
              1);
    EXPECT_EQ(s.scene->propertyLinks.count, 0);
    e3dList *own = &s.Light("lamp")->properties;
    // The link is asked for again directly, so that the last error line belongs to this reference
    // and not to a later one from the script.
    EXPECT_FALSE(e3dProperty_Link(s.scene, own, "color", "to", "camera&cam.position"));
    EXPECT_STREQ(osi_LastErrorLine(), "LINK_ERROR: 'camera&cam.position' is not a valid property!");
}

TEST(PropertyLink, KindWordAllowsThatKindAlone) {
    LinkScene s("link-kind");
    // The mesh and the body share one name, so what a reference finds depends on the kind word and
    // the lookup order.
    e3dMesh *m = e3dMesh_New(s.scene, "twin", 1, 0, 0);
    ASSERT_EQ(s.Parse("Body twin { }"), 1);
    ASSERT_NE(m, nullptr);
    // Meshes answer before bodies; with a kind word only that kind answers.
    EXPECT_EQ(e3dProperty_Find(s.scene, nullptr, "twin.position")->value, &m->position);
    EXPECT_EQ(e3dProperty_Find(s.scene, nullptr, "body&twin.position")->value,
              &s.Body("twin")->position);
    // The rotation of a mesh is its mainMatrix, while that of a body is its orientation.
    EXPECT_EQ(e3dProperty_Find(s.scene, nullptr, "mesh&twin.rotation")->value, &m->mainMatrix);
    // A known object without the property and an unknown object give the same answer, null.
    EXPECT_EQ(e3dProperty_Find(s.scene, nullptr, "mesh&twin.missing"), nullptr);
    EXPECT_EQ(e3dProperty_Find(s.scene, nullptr, "mesh&nobody.position"), nullptr);
}

TEST(PropertyLink, RangesModesAndConversions) {
    LinkScene s("link-modes");
    ASSERT_EQ(s.Parse("Body b { }\nforce f { }"), 1);
    e3dBody *b = s.Body("b");
    e3dForce *f = s.scene->physicsEnv->FindForce("f");
    e3dList *own = &b->properties;
    // The body's own table must exist before the link below, because posX is given without an
    // object name and is found in this list.
    e3dBody_BuildProperties(b);
    std::int32_t flag = 0, integer = 5;
    float value = 0;
    // The table entries hold the addresses of these locals, so evaluating a link writes straight
    // into them.
    e3dPropertyRef *flagRef = e3dProperty_Add(own, "flag", e3dPROP_FLAG, &flag);
    e3dPropertyRef *intRef = e3dProperty_Add(own, "integer", e3dPROP_INT, &integer);
    e3dProperty_Add(own, "value", e3dPROP_FLOAT, &value);
    // [0|10] from a float to a flag: 1 while 0 < v <= 10.
    ASSERT_TRUE(e3dProperty_Link(s.scene, own, "flag", "[0|10]", "posX"));
    // The mode word "[0|10]" is split into the two limits kept on the target's entry.
    EXPECT_FLOAT_EQ(flagRef->minimum, 0);
    EXPECT_FLOAT_EQ(flagRef->maximum, 10);
    // The cases sit on both limits: 0 is outside and 10 is inside, so the lower limit is exclusive
    // and the upper one inclusive.
    struct Case {
        float x;
        std::int32_t flag;
    } cases[] = {{0, 0}, {0.5f, 1}, {10, 1}, {10.5f, 0}, {-3, 0}};
    for (const Case &c : cases) {
        b->position.x = c.x;
        // This evaluates the links of one target only; ApplyAll further down runs those of the
        // whole scene.
        e3dPropertyLink_Apply(flagRef);
        EXPECT_EQ(flag, c.flag) << c.x;
    }
    // Add a vector's length (truncated) to an integer, twice per evaluation when linked twice.
    ASSERT_TRUE(e3dProperty_Link(s.scene, own, "integer", "add", "position"));
    ASSERT_TRUE(e3dProperty_Link(s.scene, own, "integer", "add", "position"));
    EXPECT_EQ(intRef->mode, e3dPROP_ADD);
    // The vector (3, 4, 0) has length 5, so the two add links take integer from 5 to 10 to 15. The
    // flag follows posX, now 3, which is within its limits.
    b->position = {3, 4, 0};
    e3dPropertyLink_ApplyAll(s.scene);
    EXPECT_EQ(integer, 15);
    EXPECT_EQ(flag, 1); // 5 <= 10
    // A float into a vector and a rotation into a vector.
    e3dForce_BuildProperties(f);
    ASSERT_TRUE(e3dProperty_Link(s.scene, &f->properties, "direction", "copy", "body&b.rotation"));
    b->orientation.SetIdentity();
    // Every ApplyAll also runs the earlier links, so integer may go on growing from here; it is
    // not checked again.
    e3dPropertyLink_ApplyAll(s.scene);
    // An identity rotation gives a direction along -z, so the vector is the negated z axis of the
    // matrix.
    EXPECT_FLOAT_EQ(f->direction.z, -1);
    ASSERT_TRUE(e3dProperty_Link(s.scene, &f->properties, "position", "to", "body&b.posY"));
    e3dPropertyLink_ApplyAll(s.scene);
    // A single float is spread over the components of the vector: posY is 4, so x and z both
    // become 4.
    EXPECT_FLOAT_EQ(f->position.x, 4);
    EXPECT_FLOAT_EQ(f->position.z, 4);
    // A vector into a rotation: angles in turns.
    ASSERT_TRUE(e3dProperty_Link(s.scene, own, "rotation", "to", "body&b.position"));
    // A quarter turn about y is 0.25 * 2 * pi = pi / 2, the angle in radians given to SetEuler
    // below.
    b->position = {0, 0.25f, 0};
    e3dPropertyLink_ApplyAll(s.scene);
    e3dMatrix q;
    q.SetEuler(0, float(M_PI / 2), 0);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(b->orientation.m[i], q.m[i], 1e-6);
    (void)value;
}

TEST(PropertyLink, LinksOfARemovedObjectGoWithIt) {
    LinkScene s("link-remove");
    e3dMesh *m = e3dMesh_New(s.scene, "box", 1, 0, 0);
    ASSERT_NE(m, nullptr);
    // The links form a chain: lamp reads the mesh, and keep reads lamp. Each removal below takes
    // away the source of a link whose target light is still there.
    ASSERT_EQ(s.Parse("Light lamp { link color to mesh&box.position }\n"
                      "Light keep { link colorR to lamp.colorG }"),
              1);
    ASSERT_EQ(s.scene->propertyLinks.count, 2);
    s.scene->RemoveMesh(m);
    EXPECT_EQ(s.scene->propertyLinks.count, 1);
    s.scene->AnimateBodies(1, true); // nothing is written through a freed pointer
    // This time the source is a light. The link of keep goes although keep itself stays in the
    // scene.
    s.scene->RemoveLight(s.scene->FindLight("lamp"));
    EXPECT_EQ(s.scene->propertyLinks.count, 0);
    s.scene->AnimateBodies(1, true);
}

TEST(PropertyLink, TablesOfTheKinds) {
    LinkScene s("link-tables");
    ASSERT_EQ(s.Parse("Particles smoke { Num 4 nobody }\nforce f { }"), 1);
    auto *e = static_cast<e3dParticleSystem *>(s.scene->FindParticles("smoke"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e3dParticleSystem_FindProperty(e, "Density")->value, &e->density);
    EXPECT_EQ(e3dParticleSystem_FindProperty(e, "rateMultiplier")->type, e3dPROP_FLOAT);
    // The count pins the size of the table, so a property added to the kind has to be counted here
    // too.
    EXPECT_EQ(e->properties.count, 6);
    e3dForce *f = s.scene->physicsEnv->FindForce("f");
    EXPECT_EQ(e3dForce_FindProperty(f, "angleFalloff")->value, &f->angleFalloff);
    EXPECT_EQ(f->properties.count, 8);
    // A null object is accepted and has no properties. The scene lookup finds nothing for this
    // name.
    EXPECT_EQ(e3dCamera_FindProperty(nullptr, "position"), nullptr);
    EXPECT_EQ(e3dScene_FindProperty(s.scene, "anything"), nullptr);
}

} // namespace

namespace {

TEST(PropertyLink, MaterialTableIsFixedWhenFirstBuilt) {
    e3dMaterial plain, textured;
    e3dTexture texture;
    // Built while there is no texture, the table gets the five properties of the material alone.
    e3dMaterial_BuildProperties(&plain);
    EXPECT_EQ(plain.properties.count, 5);
    plain.texture = &texture; // a texture added later brings no properties
    EXPECT_EQ(e3dMaterial_FindProperty(&plain, "texture_UScale"), nullptr);
    plain.texture = nullptr;
    textured.texture = &texture;
    // No build call comes first: the lookup builds the table itself, and since the texture is
    // already set its properties are included.
    EXPECT_EQ(e3dMaterial_FindProperty(&textured, "texture_UOffset")->value, &texture.offsetU);
    // Some script names differ from the fields behind them: texture_Angle is rotationInc, and
    // blending is transparencyValue.
    EXPECT_EQ(e3dMaterial_FindProperty(&textured, "texture_Angle")->value, &texture.rotationInc);
    EXPECT_EQ(e3dMaterial_FindProperty(&textured, "texture_usereffect_state")->type, e3dPROP_FLAG);
    EXPECT_EQ(e3dMaterial_FindProperty(&textured, "blending")->value, &textured.transparencyValue);
    // The texture is declared after the materials and so destroyed before them. Clearing the
    // pointer, as for plain above, leaves no material pointing at it by then.
    textured.texture = nullptr;
}

TEST(PropertyLink, ForcesAndEmittersLinkFromTheirBlocks) {
    LinkScene s("link-blocks");
    // The body comes first, so that the sources exist when the later blocks are read. The refused
    // link in the last block does not fail the parse.
    ASSERT_EQ(s.Parse("Body b { Position 2 3 4 }\n"
                      "force f { link intensity to b.posY }\n"
                      "Particles p { Num 4 nobody link position to body&b.position "
                      "link Density [0|1] f.intensity }"),
              1);
    // "f.intensity" names no object the scene knows: that link is refused.
    EXPECT_EQ(s.scene->propertyLinks.count, 2);
    // One evaluation carries y = 3 into the force and z = 4 into the emitter.
    s.scene->AnimateBodies(1, true);
    EXPECT_FLOAT_EQ(s.scene->physicsEnv->FindForce("f")->intensity, 3);
    auto *p = static_cast<e3dParticleSystem *>(s.scene->FindParticles("p"));
    EXPECT_FLOAT_EQ(p->position.z, 4);
    // The refusal is logged under the name of the object that holds the link, p, and not under
    // that of the source.
    EXPECT_STREQ(osi_LastErrorLine(), "Error trying to link properties in object p");
}

} // namespace

/*
 * Defines the density, restitution and friction that a shape is built with, and a marker for
 * infinite mass, moment or density.
 */
#pragma once

#include <limits>

namespace engine {

// Marks an infinite mass, moment or density.
constexpr float PHYSICS_INFINITY = std::numeric_limits<float>::infinity();

struct PhysicsMaterial
{
    float density;
    float restitution;
    float friction;

    constexpr PhysicsMaterial() : density(0.0f), restitution(0.0f), friction(0.0f) {}
    constexpr PhysicsMaterial(float aDensity, float aRestitution, float aFriction)
        : density(aDensity), restitution(aRestitution), friction(aFriction)
    {
    }
};

// The default material for every body and shape factory.
constexpr PhysicsMaterial PHYSICSBODY_MATERIAL_DEFAULT(0.1f, 0.5f, 0.5f);

} // namespace engine

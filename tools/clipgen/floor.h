// Shared bodies of the exercise clips: standing, squatting, planks, piking and lying, and the
// arm positions they use. Authored facing +Z like everything else.
#pragma once

#include <string>

#include "tools/clipgen/body.h"

namespace clipgen {

/// Standing tall, feet `halfWidth` from the centre line turned out `toeOut` degrees, arms hanging,
/// hands soft (gloves off).
Body standing(float halfWidth, float toeOut);
/// A deep squat, heels down; the hands on the floor in front or the arms forward.
Body crouch(float halfWidth, bool handsDown);
/// A plank with the shoulders `shoulderHeight` above the floor: on the hands (arms straight at
/// 0.62, a push-up's bottom near 0.17) or on the forearms.
Body plank(float shoulderHeight, bool forearms);
/// A plank whose feet stay where the standing feet were (the inch worm walks the hands out).
Body plankFromFeet(float shoulderHeight);
/// Hinged with straight knees, hands on the floor `handZ` in front of the feet.
Body pike(float handZ);
/// On the back, knees bent 90, feet flat, hands at the temples.
Body lyingOnBack();

void armsForward(Body& b, float height, float reach);
void armsUp(Body& b);
void armsBack(Body& b);
void handsAtTemples(Body& b);
ArmSpec handsOnHips(const Body& b, int side);

/// The plan of a single motion of the punch or defence tables (a still guard when unknown).
ClipPlan planOf(const std::string& name);

}  // namespace clipgen

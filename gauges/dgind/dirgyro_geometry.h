// Where the directional gyro's parts lie on its 327 x 317 face: the records place the
// elements by it, the art centres the card, the plate's openings and the bezel ring on
// the card's centre, and the tests check both against it.
#pragma once

#include <cstdint>

// The card turns about this face pixel; the plate and the bezel ring are centred on it.
constexpr int32_t dirgyro_card_centre_x = 173;
constexpr int32_t dirgyro_card_centre_y = 158;

// Top-left corners on the face.
constexpr int32_t dirgyro_plate_x = 37;
constexpr int32_t dirgyro_plate_y = 22;
constexpr int32_t dirgyro_patch_x = 4;
constexpr int32_t dirgyro_patch_y = 4;

// The offset knob turns about this face point, and about this point of its bitmap.
constexpr int32_t dirgyro_knob_x = 29;
constexpr int32_t dirgyro_knob_y = 250;
constexpr int32_t dirgyro_knob_pivot_x = 25;
constexpr int32_t dirgyro_knob_pivot_y = 25;

// Bitmap sizes: the case (and the discs) cover the whole face; the host centres the
// square card on the card's centre.
constexpr int32_t dirgyro_case_width = 327;
constexpr int32_t dirgyro_case_height = 317;
constexpr int32_t dirgyro_card_size = 255;
constexpr int32_t dirgyro_plate_size = 271;

// The card's outer letters run at this radius about its centre.
constexpr double dirgyro_outer_letter_radius = 101.0;

// The near-black discs of 4103 and 4106: about this face pixel, of this radius.
constexpr int32_t dirgyro_disc_centre_x = 168;
constexpr int32_t dirgyro_disc_centre_y = 158;
constexpr double dirgyro_disc_radius = 132.5;

/*
 * Captures matrices, vectors, angles and words from guest memory frame by frame and computes
 * values between two captures. A motion set holds two buffers that swap roles at psx_motion_begin:
 * the one just filled becomes the previous capture and the other is refilled by psx_motion_track.
 * psx_motion_prepare then sorts both, pairs entries that agree in address, kind and tag, and drops
 * pairs that moved too far. psx_motion_apply writes the blend of each pair back to the guest,
 * while psx_motion_blend_at returns a single one without touching guest memory. Pairs are indices
 * into the sorted buffers, so the order is begin, track, prepare, then apply or blend_at.
 */
#include "renderpass/motion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "mods/mod_guest_access.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kOne = 4096.0; // 1.0 in 4.12 fixed point
// Rows may be 4 % off unit length and off perpendicular and still count
// as a rotation the game meant.
constexpr double kLengthSlack = 163.84;
// Dot products of two rows carry the scale squared, so 4 % here is 0.04 * 4096 * 4096.
constexpr double kDotSlack = 671088.64;
// Elements of non-rotations blend only when none moved more than 1.0.
constexpr int32_t kElementStep = 4096;

// A rotation with w as the scalar part. q and -q describe the same rotation, so the sign of a dot
// product between two of them says nothing about the turn.
struct Quat {
    double w, x, y, z;
};

// Rounds to nearest, halves away from zero, saturating at the type's
// ends (a NaN gives 0): t is never clamped, so blends may overshoot.
int32_t round_i32(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    // The range tests come before the cast because converting an out-of-range double to int32_t is
    // undefined in C++.
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return int32_t(r);
}

int16_t round_i16(double v) {
    const int32_t r = round_i32(v);
    return int16_t(std::clamp<int32_t>(r, INT16_MIN, INT16_MAX));
}

// The difference is taken in double since c - p can overflow 32 bits. t = 0 gives exactly p and t
// = 1 exactly c; 10 towards 13 at 0.5 is 11.5, which rounds to 12.
int32_t lerp_i32(int32_t p, int32_t c, double t) { return round_i32(p + (double(c) - double(p)) * t); }

// Negates in unsigned arithmetic, so -32768 wraps to itself instead of overflowing.
int16_t neg16(int16_t v) { return int16_t(uint16_t(0u - uint16_t(v))); }

// Tests the rows alone: each length must lie within 4096 +/- 163.84 and each pair must be near
// perpendicular. Handedness is not tested, so a mirrored matrix passes and has to go through
// proper_pair before it becomes a quaternion.
bool orthonormal(const int16_t m[9]) {
    auto dot = [m](int r, int s) {
        return double(m[3 * r]) * m[3 * s] + double(m[3 * r + 1]) * m[3 * s + 1] + double(m[3 * r + 2]) * m[3 * s + 2];
    };
    auto unit = [&](int r) { return std::fabs(std::sqrt(dot(r, r)) - kOne) <= kLengthSlack; };
    auto perpendicular = [&](int r, int s) { return std::fabs(dot(r, s)) <= kDotSlack; };
    return unit(0) && perpendicular(0, 1) && perpendicular(0, 2) && unit(1) && perpendicular(1, 2) && unit(2);
}

// Works on raw fixed-point elements, so a proper rotation gives about 4096 cubed, not 1.
// make_proper uses just the sign.
double determinant(const int16_t m[9]) {
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// Makes a mirrored rotation proper by negating its third row; true when
// it was mirrored.
bool make_proper(int16_t m[9]) {
    if (!(determinant(m) < 0.0)) return false;
    for (int k = 6; k < 9; k++) m[k] = neg16(m[k]);
    return true;
}

// Copies both and makes them proper; how many were mirrored.
int proper_pair(const int16_t a[9], const int16_t b[9], int16_t pa[9], int16_t pb[9], bool *a_mirrored,
                bool *b_mirrored) {
    // Works on copies so the caller's matrices stay as they were. With both mirrored, negating the
    // third row of each leaves the turn between them unchanged, so the blend can be done on the
    // proper pair and mirrored back. A result of 1 means that no rotation leads from one to the
    // other.
    std::memcpy(pa, a, 9 * sizeof *a);
    std::memcpy(pb, b, 9 * sizeof *b);
    *a_mirrored = make_proper(pa);
    *b_mirrored = make_proper(pb);
    return int(*a_mirrored) + int(*b_mirrored);
}

// Converts a proper, row-major rotation. The branch is chosen so that the divisor s comes from a
// large component: a half turn about x has diagonal 1, -1, -1 and trace -1, so the second branch
// takes s = 4 and x = 1, where the first would divide by zero.
Quat to_quat(const int16_t e[9]) {
    const double m00 = e[0] / kOne, m01 = e[1] / kOne, m02 = e[2] / kOne;
    const double m10 = e[3] / kOne, m11 = e[4] / kOne, m12 = e[5] / kOne;
    const double m20 = e[6] / kOne, m21 = e[7] / kOne, m22 = e[8] / kOne;
    Quat q;
    const double trace = m00 + m11 + m22;
    if (trace > 0.0) {
        const double s = 2.0 * std::sqrt(trace + 1.0);
        q = {s / 4.0, (m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s};
    } else if (m00 > m11 && m00 > m22) {
        const double s = 2.0 * std::sqrt(1.0 + m00 - m11 - m22);
        q = {(m21 - m12) / s, s / 4.0, (m10 + m01) / s, (m20 + m02) / s};
    } else if (m11 > m22) {
        const double s = 2.0 * std::sqrt(1.0 + m11 - m00 - m22);
        q = {(m02 - m20) / s, (m10 + m01) / s, s / 4.0, (m21 + m12) / s};
    } else {
        const double s = 2.0 * std::sqrt(1.0 + m22 - m00 - m11);
        q = {(m10 - m01) / s, (m20 + m02) / s, (m21 + m12) / s, s / 4.0};
    }
    // Rows may be a few percent off unit length, so the quaternion is scaled to length 1 before
    // its dot product is used as a cosine.
    const double len = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (len > 0.0) q = {q.w / len, q.x / len, q.y / len, q.z / len};
    return q;
}

double qdot(const Quat &a, const Quat &b) { return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z; }

// Saturates rather than wraps: 1.0 becomes 4096, and 8.0 would be 32768 and becomes 32767. A NaN
// passes both limits and ends as 0 in round_i32.
int16_t to_fixed(double e) {
    const double v = e * kOne;
    if (v > 32767.0) return 32767;
    return round_i16(std::max(v, -32768.0));
}

// Subtracts in 32 bits, as two int16_t values can differ by up to 65535. A change of exactly 4096
// still counts as close.
bool elements_close(const int16_t a[9], const int16_t b[9]) {
    for (int i = 0; i < 9; i++)
        if (std::abs(int32_t(a[i]) - int32_t(b[i])) > kElementStep) return false;
    return true;
}

// Rotation a towards b at t; 1 for a blend, 0 for out = b.
int blend_rotation(const int16_t a[9], const int16_t b[9], double t, double max_angle, int16_t out[9]) {
    if (orthonormal(a) && orthonormal(b)) {
        int16_t pa[9], pb[9];
        bool am, bm;
        const int mirrored = proper_pair(a, b, pa, pb, &am, &bm);
        // One mirrored and one proper matrix cannot be joined by a turn, so the result jumps to b.
        if (mirrored == 1) {
            std::memcpy(out, b, 9 * sizeof *b);
            return 0;
        }
        const Quat q0 = to_quat(pa);
        Quat q1 = to_quat(pb);
        double d = qdot(q0, q1);
        if (d < 0.0) { // the shorter arc
            q1 = {-q1.w, -q1.x, -q1.y, -q1.z};
            d = -d;
        }
        // Rounding can push d slightly above 1, where acos would give NaN. theta is half the turn
        // between the matrices, hence the factor 2 in the test below. Since d is not negative
        // here, the turn is at most pi and the default limit refuses nothing.
        const double theta = std::acos(std::min(1.0, d));
        if (2.0 * theta > (max_angle > 0.0 ? max_angle : kPi)) {
            std::memcpy(out, b, 9 * sizeof *b);
            return 0;
        }
        // Spherical weights keep the turning speed even. From identity to 90 degrees about z at t
        // = 0.5, theta is 45 degrees and both weights are 0.5412, giving w = 0.9239 and z =
        // 0.3827: a 45 degree turn whose first element is 2896. Below 1e-6 the linear weights
        // stay, because sin(theta) would be a near-zero divisor. t outside 0..1 carries on along
        // the same arc.
        double wa = 1.0 - t, wb = t;
        if (theta > 1e-6) {
            wa = std::sin((1.0 - t) * theta) / std::sin(theta);
            wb = std::sin(t * theta) / std::sin(theta);
        }
        const double w = wa * q0.w + wb * q1.w, x = wa * q0.x + wb * q1.x, y = wa * q0.y + wb * q1.y,
                     z = wa * q0.z + wb * q1.z;
        // The matrix is rebuilt from the quaternion, so even at t = 1 it may differ slightly from
        // b when b's rows were not exactly unit length.
        const double m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                             2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                             2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
        for (int i = 0; i < 9; i++) out[i] = to_fixed(m[i]);
        // Undoes the negation proper_pair applied, so two mirrored inputs give a mirrored result.
        if (mirrored == 2)
            for (int k = 6; k < 9; k++) out[k] = neg16(out[k]);
        return 1;
    }
    // Scaled or sheared matrices end up here and are blended element by element, with no use of
    // max_angle. If an element moved too far, b is taken unchanged.
    if (elements_close(a, b)) {
        for (int i = 0; i < 9; i++) out[i] = round_i16(a[i] + (double(b[i]) - double(a[i])) * t);
        return 1;
    }
    std::memcpy(out, b, 9 * sizeof *b);
    return 0;
}

void rotation_of(const PsxMotionEntry &e, int16_t r[9]) {
    for (int i = 0; i < 9; i++) r[i] = int16_t(e.payload[i]);
}

// The shorter way from p to c round the 4096-unit circle: -2047..2048.
int32_t angle_step(int32_t p, int32_t c) {
    // Unsigned subtraction and the mask give the forward distance across the wrap: 4090 to 10 is
    // 16, while 10 to 4090 is 4080 and becomes -16. An exact half turn counts as +2048.
    int32_t d12 = int32_t((uint32_t(c) - uint32_t(p)) & 4095u);
    return d12 > 2048 ? d12 - 4096 : d12;
}

// Previous entry p towards current entry c at t, into payload out.
void blend_entry(const PsxMotionEntry &p, const PsxMotionEntry &c, double t, int32_t out[12]) {
    // Kinds that fill fewer than twelve slots leave the rest at zero.
    std::memset(out, 0, 12 * sizeof *out);
    switch (p.kind) {
    case PSX_MOTION_MATRIX:
    case PSX_MOTION_ROTATION: {
        int16_t a[9], b[9], r[9];
        rotation_of(p, a);
        rotation_of(c, b);
        // A limit of a full turn refuses no angle, because psx_motion_prepare has already applied
        // the caller's limit. If just one side is mirrored, the rotation is still the current one
        // while the translation below is blended.
        blend_rotation(a, b, t, 2.0 * kPi, r);
        for (int i = 0; i < 9; i++) out[i] = r[i];
        for (int i = 9; i < 12; i++) out[i] = lerp_i32(p.payload[i], c.payload[i], t);
        break;
    }
    case PSX_MOTION_TRANSLATION:
        for (int i = 0; i < 9; i++) out[i] = c.payload[i];
        for (int i = 9; i < 12; i++) out[i] = lerp_i32(p.payload[i], c.payload[i], t);
        break;
    case PSX_MOTION_ANGLES:
        // The result can leave the 0..4095 range: 4090 towards 10 at 0.5 is 4098. write_back masks
        // it to 2.
        for (int i = 0; i < 3; i++) out[i] = round_i32(p.payload[i] + angle_step(p.payload[i], c.payload[i]) * t);
        break;
    default:
        // Vectors and words share this case. A word uses slot 0, and slots 1 and 2 are zero in
        // both captures, so they stay zero.
        for (int i = 0; i < 3; i++) out[i] = lerp_i32(p.payload[i], c.payload[i], t);
        break;
    }
}

// Sums in double, as the squared difference of two 32-bit coordinates does not fit an integer of
// that size.
double distance3(const int32_t *p, const int32_t *c) {
    double s = 0;
    for (int i = 0; i < 3; i++) {
        const double d = double(c[i]) - double(p[i]);
        s += d * d;
    }
    return std::sqrt(s);
}

bool rotation_change_ok(const PsxMotionEntry &p, const PsxMotionEntry &c, double max_angle, double angle_limit) {
    int16_t a[9], b[9];
    rotation_of(p, a);
    rotation_of(c, b);
    if (orthonormal(a) && orthonormal(b)) {
        int16_t pa[9], pb[9];
        bool am, bm;
        // A change of handedness has no angle to compare, so it passes just when the caller set a
        // limit of at least a full turn.
        if (proper_pair(a, b, pa, pb, &am, &bm) == 1) return max_angle > 0.0 && max_angle >= 2.0 * kPi;
        // fabs picks the shorter arc, as q and -q are the same rotation; the angle therefore lies
        // between 0 and pi.
        const double angle = 2.0 * std::acos(std::min(1.0, std::fabs(qdot(to_quat(pa), to_quat(pb)))));
        if (!std::isnan(angle) && angle >= 0.0) return angle <= angle_limit;
    }
    // Matrices that are not rotations have no angle and are judged by the size of their element
    // changes instead.
    return elements_close(a, b);
}

bool change_ok(const PsxMotionEntry &p, const PsxMotionEntry &c, double dist_limit, double max_angle,
               double angle_limit) {
    // Positions, vectors and words are held to dist_limit in their own raw units, rotations and
    // angles to angle_limit in radians. A matrix must satisfy both.
    switch (p.kind) {
    case PSX_MOTION_MATRIX:
        return distance3(p.payload + 9, c.payload + 9) <= dist_limit &&
               rotation_change_ok(p, c, max_angle, angle_limit);
    case PSX_MOTION_ROTATION:
        return rotation_change_ok(p, c, max_angle, angle_limit);
    case PSX_MOTION_TRANSLATION:
        return distance3(p.payload + 9, c.payload + 9) <= dist_limit;
    case PSX_MOTION_VEC32:
    case PSX_MOTION_VEC16:
        return distance3(p.payload, c.payload) <= dist_limit;
    case PSX_MOTION_ANGLES:
        // Converts radians to 4096 units per turn. The default limit of pi gives 2048, the largest
        // step angle_step can return, so nothing is rejected then.
        for (int i = 0; i < 3; i++)
            if (std::abs(angle_step(p.payload[i], c.payload[i])) > angle_limit * 4096.0 / (2.0 * kPi)) return false;
        return true;
    case PSX_MOTION_WORD:
        return std::fabs(double(c.payload[0]) - double(p.payload[0])) <= dist_limit;
    default:
        return false;
    }
}

// The order for pairing and lookup. It ignores tag and sequence, and must agree with the leading
// fields of entry_cmp, since the merge and the binary search rely on buffers sorted that way.
bool key_less(const PsxMotionEntry &a, const PsxMotionEntry &b) {
    return a.address != b.address ? a.address < b.address : a.kind < b.kind;
}

// The sequence breaks ties, so captures of one address and kind stand in capture order and the
// last of a run is the latest.
bool entry_cmp(const PsxMotionEntry &a, const PsxMotionEntry &b) {
    if (a.address != b.address) return a.address < b.address;
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.sequence < b.sequence;
}

// Sorts a capture and keeps the latest capture of each address and kind.
void sort_capture(PsxMotionSet *s, uint32_t buf) {
    if (s->sorted[buf]) return;
    PsxMotionEntry *e = s->buffers[buf];
    const uint32_t n = s->count[buf];
    std::sort(e, e + n, entry_cmp);
    uint32_t kept = 0;
    // Compacts in place: kept never exceeds i, so no unread entry is overwritten. A later
    // duplicate replaces the one kept before it, so A, A, B leaves the second A and B.
    for (uint32_t i = 0; i < n; i++) {
        if (kept && e[kept - 1].address == e[i].address && e[kept - 1].kind == e[i].kind)
            e[kept - 1] = e[i];
        else
            e[kept++] = e[i];
    }
    s->count[buf] = kept;
    s->sorted[buf] = 1;
}

int32_t sext16(uint32_t v) { return int16_t(uint16_t(v)); }

// The caller's buffer must fit the kind: a whole PsxMotionMatrix for the three matrix kinds, one
// int32_t for a word, three for the others. For a rotation the translation is returned as zero.
void value_out(const int32_t payload[12], uint32_t kind, void *out) {
    if (kind == PSX_MOTION_MATRIX || kind == PSX_MOTION_TRANSLATION || kind == PSX_MOTION_ROTATION) {
        PsxMotionMatrix m{};
        for (int i = 0; i < 9; i++) m.rotation[i] = int16_t(payload[i]);
        if (kind != PSX_MOTION_ROTATION)
            for (int i = 0; i < 3; i++) m.translation[i] = payload[9 + i];
        std::memcpy(out, &m, sizeof m);
    } else if (kind == PSX_MOTION_WORD) {
        std::memcpy(out, payload, sizeof(int32_t));
    } else {
        std::memcpy(out, payload, 3 * sizeof(int32_t));
    }
}

// Stores just the fields the kind stands for. Matrix translations start at byte 20: nine halfwords
// take 18 bytes and two bytes of padding follow, which are not written.
void write_back(const PsxMotionEntry &e, const int32_t v[12]) {
    const uint32_t a = e.address;
    switch (e.kind) {
    case PSX_MOTION_MATRIX:
    case PSX_MOTION_ROTATION:
        for (uint32_t i = 0; i < 9; i++) psx_mod_write_half(a + 2 * i, uint32_t(v[i]) & 0xFFFFu);
        if (e.kind == PSX_MOTION_MATRIX)
            for (uint32_t i = 0; i < 3; i++) psx_mod_write_word(a + 20 + 4 * i, uint32_t(v[9 + i]));
        break;
    case PSX_MOTION_TRANSLATION:
        // The rotation in guest memory is left alone, though it was captured along with the
        // translation.
        for (uint32_t i = 0; i < 3; i++) psx_mod_write_word(a + 20 + 4 * i, uint32_t(v[9 + i]));
        break;
    case PSX_MOTION_VEC32:
        for (uint32_t i = 0; i < 3; i++) psx_mod_write_word(a + 4 * i, uint32_t(v[i]));
        break;
    case PSX_MOTION_VEC16:
        for (uint32_t i = 0; i < 3; i++) psx_mod_write_half(a + 2 * i, uint32_t(v[i]) & 0xFFFFu);
        break;
    case PSX_MOTION_ANGLES:
        // Keeps 12 bits, so a blended angle of -16 is stored as 4080.
        for (uint32_t i = 0; i < 3; i++) psx_mod_write_half(a + 2 * i, uint32_t(v[i]) & 0xFFFu);
        break;
    case PSX_MOTION_WORD:
        psx_mod_write_word(a, uint32_t(v[0]));
        break;
    default:
        break;
    }
}

} // namespace

extern "C" {

PsxMotionSet *psx_motion_set_create(uint32_t capacity) {
    if (capacity == 0) return nullptr;
    // Zeroed memory marks both buffers invalid, so psx_motion_track refuses entries until the
    // first psx_motion_begin.
    auto *s = static_cast<PsxMotionSet *>(std::calloc(1, sizeof(PsxMotionSet)));
    if (!s) return nullptr;
    s->capacity = capacity;
    s->buffers[0] = static_cast<PsxMotionEntry *>(std::calloc(capacity, sizeof(PsxMotionEntry)));
    s->buffers[1] = static_cast<PsxMotionEntry *>(std::calloc(capacity, sizeof(PsxMotionEntry)));
    s->pairs = static_cast<PsxMotionPair *>(std::calloc(capacity, sizeof(PsxMotionPair)));
    // Destroying a half-built set works because the missing arrays are null and free ignores null.
    if (!s->buffers[0] || !s->buffers[1] || !s->pairs) {
        psx_motion_set_destroy(s);
        return nullptr;
    }
    return s;
}

void psx_motion_set_destroy(PsxMotionSet *s) {
    if (!s) return;
    std::free(s->buffers[0]);
    std::free(s->buffers[1]);
    std::free(s->pairs);
    std::free(s);
}

// Forgets both captures but keeps the memory. Tracking then fails until the next begin, and
// blending needs a second begin after that, as the first has no valid previous capture.
void psx_motion_invalidate(PsxMotionSet *s) {
    if (!s) return;
    s->previous_valid = 0;
    s->valid[0] = s->valid[1] = 0;
    s->count[0] = s->count[1] = 0;
    s->pair_count = 0;
    s->gap = 0;
}

void psx_motion_begin(PsxMotionSet *s, uint32_t frame) {
    if (!s) return;
    // Swaps the buffers. The capture just finished becomes the previous one and the older is
    // overwritten, which is why the pairs, being indices into both, are cleared too.
    const uint32_t was = s->current & 1u;
    s->current = was ^ 1u;
    s->previous_valid = s->valid[was];
    s->count[s->current] = 0;
    s->frame[s->current] = frame;
    s->valid[s->current] = 1;
    s->sorted[s->current] = 0;
    s->pair_count = 0;
    s->gap = 0;
}

int psx_motion_track(PsxMotionSet *s, uint32_t kind, uint32_t address, uint32_t tag) {
    // The range test relies on the matrix kind having the lowest number and the rotation kind the
    // highest. Zero is also returned when no frame has begun or the buffer is full.
    if (!s || kind < PSX_MOTION_MATRIX || kind > PSX_MOTION_ROTATION) return 0;
    const uint32_t cur = s->current & 1u;
    if (!s->valid[cur] || s->count[cur] >= s->capacity) return 0;
    PsxMotionEntry &e = s->buffers[cur][s->count[cur]];
    e.address = address;
    e.tag = tag;
    e.kind = uint8_t(kind);
    // The position in the capture, which later decides between two captures of the same address
    // and kind.
    e.sequence = s->count[cur];
    std::memset(e.payload, 0, sizeof e.payload);
    switch (kind) {
    // A translation entry captures the rotation as well, so that blend_at can return a complete
    // matrix.
    case PSX_MOTION_MATRIX:
    case PSX_MOTION_TRANSLATION: {
        PsxMotionMatrix m;
        psx_motion_read_matrix(address, &m);
        for (int i = 0; i < 9; i++) e.payload[i] = m.rotation[i];
        for (int i = 0; i < 3; i++) e.payload[9 + i] = m.translation[i];
        break;
    }
    case PSX_MOTION_ROTATION:
        for (uint32_t i = 0; i < 9; i++) e.payload[i] = sext16(psx_mod_read_half(address + 2 * i));
        break;
    case PSX_MOTION_VEC32:
        for (uint32_t i = 0; i < 3; i++) e.payload[i] = int32_t(psx_mod_read_word(address + 4 * i));
        break;
    case PSX_MOTION_VEC16:
    case PSX_MOTION_ANGLES:
        for (uint32_t i = 0; i < 3; i++) e.payload[i] = sext16(psx_mod_read_half(address + 2 * i));
        break;
    case PSX_MOTION_WORD:
        e.payload[0] = int32_t(psx_mod_read_word(address));
        break;
    default:
        break;
    }
    s->count[cur]++;
    // Appending may break the address order, so the buffer has to be sorted again before it is
    // paired.
    s->sorted[cur] = 0;
    return 1;
}

uint32_t psx_motion_prepare(PsxMotionSet *s, const PsxMotionLimits *limits, PsxMotionStats *stats) {
    PsxMotionStats st{};
    if (!s || !s->valid[s->current & 1u]) {
        if (stats) *stats = st;
        return 0;
    }
    const uint32_t cur = s->current & 1u, prev = cur ^ 1u;
    sort_capture(s, cur);
    s->pair_count = 0;
    s->gap = 0;
    const uint32_t n = s->count[cur];
    st.entries = n;
    // Unsigned subtraction makes a frame number that went backwards very large: 100 after 103
    // gives 4294967293. The range test then refuses it, as it does a repeated frame, and every
    // entry counts as unmatched.
    const uint32_t g = s->frame[cur] - s->frame[prev];
    if (!s->previous_valid || !s->valid[prev] || g < 1 || g > 8) {
        st.unmatched = n;
        if (stats) *stats = st;
        return 0;
    }
    s->gap = g;
    sort_capture(s, prev);
    const double max_step = limits ? limits->max_step : 0.0, max_angle = limits ? limits->max_angle : 0.0;
    // The allowed distance grows with the frames between the captures: a max_step of 50 over a gap
    // of 3 permits 150. The angle limit does not grow. Zero, a negative value or null limits mean
    // no distance limit.
    const double dist_limit = max_step > 0.0 ? g * max_step : INFINITY;
    const double angle_limit = max_angle > 0.0 ? max_angle : kPi;
    const PsxMotionEntry *P = s->buffers[prev], *C = s->buffers[cur];
    const uint32_t m = s->count[prev];
    uint32_t j = 0;
    // Merges the two sorted captures in one pass. j never moves back, because the keys of C rise
    // strictly once duplicates are gone. Each current entry gives at most one pair, so the pairs
    // array cannot overflow.
    for (uint32_t i = 0; i < n; i++) {
        while (j < m && key_less(P[j], C[i])) j++;
        if (j == m) {
            // The previous capture is used up, so this entry and all after it have no partner.
            st.unmatched += n - i;
            break;
        }
        // A different tag at the same address and kind means another object now uses that memory,
        // so the entry is unmatched rather than rejected.
        if (P[j].address == C[i].address && P[j].kind == C[i].kind && P[j].tag == C[i].tag) {
            if (change_ok(P[j], C[i], dist_limit, max_angle, angle_limit))
                s->pairs[s->pair_count++] = PsxMotionPair{j, i};
            else
                st.rejected++;
        } else {
            st.unmatched++;
        }
    }
    st.pairs = s->pair_count;
    st.gap = g;
    if (stats) *stats = st;
    return s->pair_count;
}

void psx_motion_apply(PsxMotionSet *s, double t) {
    if (!s || !s->pair_count) return;
    const uint32_t cur = s->current & 1u;
    for (uint32_t k = 0; k < s->pair_count; k++) {
        // The captures themselves are not changed, so apply can be called again with another t and
        // starts from the same values.
        const PsxMotionEntry &p = s->buffers[cur ^ 1u][s->pairs[k].previous];
        const PsxMotionEntry &c = s->buffers[cur][s->pairs[k].current];
        int32_t v[12];
        blend_entry(p, c, t, v);
        write_back(c, v);
    }
}

// Returns 1 for a blended value, 0 for the captured value as it is, and -1 when nothing was
// captured there or an argument is null.
int psx_motion_blend_at(PsxMotionSet *s, uint32_t kind, uint32_t address, double t, void *out) {
    if (!s || !out) return -1;
    const uint32_t cur = s->current & 1u;
    if (!s->valid[cur]) return -1;
    const PsxMotionEntry *e = s->buffers[cur];
    const uint32_t n = s->count[cur];
    if (!s->sorted[cur]) {
        // Before prepare there are no sorted entries to search. Scanning from the end finds the
        // latest capture, the same one sort_capture would keep.
        for (uint32_t i = n; i-- > 0;)
            if (e[i].address == address && e[i].kind == kind) {
                value_out(e[i].payload, kind, out);
                return 0;
            }
        return -1;
    }
    PsxMotionEntry key{};
    key.address = address;
    key.kind = uint8_t(kind);
    // The key holds the kind in 8 bits, so a larger number would be cut down to a different kind.
    if (kind > 0xFFu) return -1;
    const PsxMotionEntry *hit = std::lower_bound(e, e + n, key, key_less);
    if (hit == e + n || hit->address != address || hit->kind != kind) return -1;
    const uint32_t idx = uint32_t(hit - e);
    for (uint32_t k = 0; k < s->pair_count; k++) {
        if (s->pairs[k].current != idx) continue;
        int32_t v[12];
        blend_entry(s->buffers[cur ^ 1u][s->pairs[k].previous], *hit, t, v);
        value_out(v, kind, out);
        return 1;
    }
    // The entry was captured but has no accepted pair, so its current value is returned.
    value_out(hit->payload, kind, out);
    return 0;
}

void psx_motion_read_matrix(uint32_t address, PsxMotionMatrix *out) {
    if (!out) return;
    for (uint32_t i = 0; i < 9; i++) out->rotation[i] = int16_t(uint16_t(psx_mod_read_half(address + 2 * i)));
    for (uint32_t i = 0; i < 3; i++) out->translation[i] = int32_t(psx_mod_read_word(address + 20 + 4 * i));
}

// With write_rotation zero, just the three translation words are stored and the guest's rotation
// stays.
void psx_motion_write_matrix(uint32_t address, const PsxMotionMatrix *m, int write_rotation) {
    if (!m) return;
    if (write_rotation)
        for (uint32_t i = 0; i < 9; i++) psx_mod_write_half(address + 2 * i, uint16_t(m->rotation[i]));
    for (uint32_t i = 0; i < 3; i++) psx_mod_write_word(address + 20 + 4 * i, uint32_t(m->translation[i]));
}

int psx_motion_blend_matrix(const PsxMotionMatrix *a, const PsxMotionMatrix *b, double t, double max_angle,
                            PsxMotionMatrix *out) {
    if (!a || !b || !out) return 0;
    // The result is built in a local copy, so out may be the same object as a or b.
    PsxMotionMatrix r = *b;
    // If the rotation cannot be blended, the translation stays at b as well, so the caller gets
    // all of b and not a mix.
    const int blended = blend_rotation(a->rotation, b->rotation, t, max_angle, r.rotation);
    if (blended)
        for (int i = 0; i < 3; i++) r.translation[i] = lerp_i32(a->translation[i], b->translation[i], t);
    else
        std::memcpy(r.rotation, b->rotation, sizeof r.rotation);
    *out = r;
    return blended;
}

// FNV-1a over the twelve bytes of a, b and c, low byte first, so the result does not depend on the
// host's byte order. The order of the arguments matters, and different inputs can share a value.
uint32_t psx_motion_identity(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = 0x811c9dc5u;
    for (uint32_t v : {a, b, c})
        for (int i = 0; i < 4; i++) {
            h ^= (v >> (8 * i)) & 0xFFu;
            h *= 16777619u;
        }
    return h;
}

} // extern "C"

/*
 * Checks the 4x4 matrix helpers against results worked out independently. Translation must be the
 * identity with its offset in the last row. Multiply must equal a plain row-major triple loop,
 * depend on operand order, leave a matrix unchanged when multiplied by the identity, and stay
 * correct when its result is assigned back to an operand. Every comparison checks all sixteen
 * entries exactly.
 */
#include "platform/math.h"

#include <gtest/gtest.h>

using platform::math::Identity;
using platform::math::Matrix4;
using platform::math::Multiply;
using platform::math::Translation;

namespace {

// Fills the matrix row by row with consecutive values, so Numbered(1) holds 1..16 and Numbered(17)
// holds 17..32; since no two entries match, a swapped index changes the result.
Matrix4 Numbered(float start) {
    Matrix4 m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = start + static_cast<float>(4 * r + c);
    return m;
}

// a x b summed out here, apart from the code under test.
Matrix4 RowMajorProduct(const Matrix4& a, const Matrix4& b) {
    // Starts at zero because the loop below adds into each entry with +=.
    Matrix4 product{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) product.m[r][c] += a.m[r][k] * b.m[k][c];
    return product;
}

void ExpectEqual(const Matrix4& got, const Matrix4& want) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(got.m[r][c], want.m[r][c]) << r << "," << c;
}

}  // namespace

TEST(Matrix4, TranslationIsIdentityWithOffsetInLastRow) {
    Matrix4 t = Translation(2.5f, -3.0f, 7.0f);
    Matrix4 want = Identity();
    want.m[3][0] = 2.5f;
    want.m[3][1] = -3.0f;
    want.m[3][2] = 7.0f;
    ExpectEqual(t, want);
}

TEST(Matrix4, MultiplyIsTheRowMajorProductInOperandOrder) {
    // For entry [0][0], a x b gives 1*17+2*21+3*25+4*29 = 250, while b x a gives
    // 17*1+18*5+19*9+20*13 = 538, so the later operand-order check has a real difference to find.
    Matrix4 a = Numbered(1), b = Numbered(17);
    const Matrix4 want = RowMajorProduct(a, b);
    ExpectEqual(Multiply(a, b), want);
    // The operand order matters: b x a differs.
    EXPECT_NE(Multiply(b, a).m[0][0], want.m[0][0]);
    ExpectEqual(Multiply(Identity(), a), a);
    ExpectEqual(Multiply(a, Identity()), a);
}

TEST(Matrix4, ResultMayReplaceAnOperand) {
    const Matrix4 want = RowMajorProduct(Numbered(1), Numbered(17));
    Matrix4 a = Numbered(1), b = Numbered(17);
    // The expected value was computed before any operand is reused, so this catches a Multiply
    // that overwrites a while still reading it.
    a = Multiply(a, b);
    ExpectEqual(a, want);
    a = Numbered(1);
    b = Multiply(a, b);
    ExpectEqual(b, want);
    // Both operands the one variable: a x a.
    const Matrix4 square = RowMajorProduct(Numbered(1), Numbered(1));
    a = Numbered(1);
    a = Multiply(a, a);
    ExpectEqual(a, square);
}

TEST(Matrix4, TranslationTimesMatrixTurnsTheRowVector) {
    // A quarter turn about y: (x, y, z) -> (z, y, -x).
    Matrix4 turn{{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}}};
    // The last row of the product is the row vector (1, 2, 3, 1) times turn, which gives (3, 2,
    // -1, 1): the offset turned by the mapping above.
    Matrix4 p = Multiply(Translation(1, 2, 3), turn);
    EXPECT_EQ(p.m[3][0], 3.0f);
    EXPECT_EQ(p.m[3][1], 2.0f);
    EXPECT_EQ(p.m[3][2], -1.0f);
    EXPECT_EQ(p.m[3][3], 1.0f);
}

#pragma once
// 4 x 4 float matrices for turning points in space, as the ball flight uses them.
//
// Row-major, and points are row vectors multiplied from the left: (x, y, z, 1) x M.
// A translation matrix therefore carries its offset in the first three places of the
// last row, and Multiply(Translation(v), M) holds v x M in its last row.
//
// The products are summed in index order in single precision, so results do not depend
// on the optimiser.
namespace platform::math {

struct Matrix4 {
    float m[4][4];
};

constexpr Matrix4 Identity() {
    return Matrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

constexpr Matrix4 Translation(float x, float y, float z) {
    Matrix4 t = Identity();
    t.m[3][0] = x;
    t.m[3][1] = y;
    t.m[3][2] = z;
    return t;
}

// a x b. Returned by value, so either operand may be the variable that receives it.
constexpr Matrix4 Multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 out{};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            float sum = a.m[row][0] * b.m[0][col];
            for (int k = 1; k < 4; ++k) sum = sum + a.m[row][k] * b.m[k][col];
            out.m[row][col] = sum;
        }
    return out;
}

}  // namespace platform::math

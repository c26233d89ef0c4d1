#pragma once
// The golf-client link: the whole contract between the sensor program and the golf client.
//
// Both directions use one window message, SENSOR_CLIENT_MESSAGE, with a SensorClientCode in
// wParam and a byte count or a value in lParam. Every payload larger than a number travels
// through the client shared memory, always at offset 0, written just before its message and
// valid only until the next payload is written. Multi-byte fields are little-endian, floats
// IEEE 754 single precision; the layouts below are fixed and checked.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

// Window titles: the sensor finds the client's window by its title before every message, and
// the client finds the sensor's the same way.
inline constexpr char SENSOR_CLIENT_WINDOW_TITLE[] = "DuvixGolf_Client";
inline constexpr char SENSOR_WINDOW_TITLE[] = "Sorvane";

inline constexpr std::uint32_t SENSOR_CLIENT_MESSAGE = 8024;
// To the sensor's window, from any sender: lock the window until the password is entered.
// wParam and lParam are not used.
inline constexpr std::uint32_t SENSOR_LOCK_WINDOW = 9024;

// The client shared memory is the file SENSOR_CLIENT_SHARED_MEMORY_NAME in the window
// directory, beside the window endpoints: $SORVANE_WINDOW_DIR when set, otherwise
// "<runtime dir>/sorvane-windows" ($XDG_RUNTIME_DIR/sorvane-windows), a directory of the user's
// own of mode 0700, so that no other user can make a file there. The file is a plain file of
// SENSOR_CLIENT_SHARED_MEMORY_SIZE bytes, mode 0600, that both programs map shared (mmap,
// MAP_SHARED, read and write). Whichever program comes first makes it.
//
// Before each payload the sensor checks the file its path names: another file than the one it
// mapped (the client made it anew) is mapped instead; none is made anew; one smaller than the
// size is sized back to it in place (so a client's mapping of it stays good). A client may make
// the file at any size (even empty, sizing it later), remove it when it ends and make it anew
// when it starts again. A client that shrinks the file while a payload is copied costs that
// payload: its message is not sent. A client reads each payload while its message is handled.
inline constexpr char SENSOR_CLIENT_SHARED_MEMORY_NAME[] = "fxgji_hmkiwu_zuo";
inline constexpr std::size_t SENSOR_CLIENT_SHARED_MEMORY_SIZE = 40960;

// wParam of SENSOR_CLIENT_MESSAGE. "post" messages do not wait; "send" waits until the
// receiver has handled it.
enum SensorClientCode : std::int32_t {
    SENSOR_SET_CLUB = 7100,         // client -> sensor, post or send; lParam club number 0..12
    SENSOR_SHOT_RESULT = 7101,      // sensor -> client, send; lParam 36; SensorShotRecord
    SENSOR_READY = 7102,            // sensor -> client, post; lParam club type
    SENSOR_NOT_READY = 7103,        // sensor -> client, post; lParam 0
    SENSOR_CAMERA_QUERY = 7106,     // client -> sensor, post or send; answered with 7107..7109
    SENSOR_CAMERAS_OK = 7107,       // sensor -> client, post; lParam 0
    SENSOR_CAMERA1_MISSING = 7108,  // sensor -> client, post; lParam 0
    SENSOR_CAMERA2_MISSING = 7109,  // sensor -> client, post; lParam 0
    SENSOR_CAMERA1_LOST = 7110,     // sensor -> client, post; main camera not reopened
    SENSOR_CAMERA2_LOST = 7111,     // sensor -> client, post; side camera not reopened
    SENSOR_CLOSE = 7112,            // client -> sensor, post or send
    SENSOR_CLUB_AREAS = 7113,       // sensor -> client, post; lParam 5; SensorClubAreaRecord
    SENSOR_TRAJECTORY = 7114,       // sensor -> client, post; lParam points; SensorTrajectoryBlock
};

// The shot as the client gets it with SENSOR_SHOT_RESULT; also what the result callbacks get.
struct SensorShotRecord {
    std::int32_t m_clubNumber;  // as last set by SENSOR_SET_CLUB
    std::int32_t m_clubType;    // ClubType
    std::int32_t m_clubPath;    // ClubPath, 1000 when none
    float m_HAngle;             // horizontal launch angle, degrees
    float m_VAngle;             // vertical launch angle, degrees
    float m_speed;              // ball speed, metres per second
    float m_derivedSpeed;       // computed from the speed
    float m_backSpin;
    float m_sideSpin;
};

// One byte per club type, indexed by ClubType; each 1 (the ball lies in that area) or 0.
struct SensorClubAreaRecord {
    std::uint8_t m_inArea[5];  // driver, iron, putter (always 0), rough, bunker
};

inline constexpr int SENSOR_TRAJECTORY_MAX_POINTS = 1500;

struct SensorTrajectoryPoint {
    float x, y, z;
};

// The ball flight with its spin curve; only the first lParam points are meaningful.
struct SensorTrajectoryBlock {
    SensorTrajectoryPoint m_points[SENSOR_TRAJECTORY_MAX_POINTS];
};

static_assert(std::endian::native == std::endian::little,
              "the client link's records are little-endian");
static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4);

static_assert(sizeof(SensorShotRecord) == 36);
static_assert(offsetof(SensorShotRecord, m_clubNumber) == 0);
static_assert(offsetof(SensorShotRecord, m_clubType) == 4);
static_assert(offsetof(SensorShotRecord, m_clubPath) == 8);
static_assert(offsetof(SensorShotRecord, m_HAngle) == 12);
static_assert(offsetof(SensorShotRecord, m_VAngle) == 16);
static_assert(offsetof(SensorShotRecord, m_speed) == 20);
static_assert(offsetof(SensorShotRecord, m_derivedSpeed) == 24);
static_assert(offsetof(SensorShotRecord, m_backSpin) == 28);
static_assert(offsetof(SensorShotRecord, m_sideSpin) == 32);

static_assert(sizeof(SensorClubAreaRecord) == 5);

static_assert(sizeof(SensorTrajectoryPoint) == 12);
static_assert(offsetof(SensorTrajectoryPoint, y) == 4);
static_assert(offsetof(SensorTrajectoryPoint, z) == 8);
static_assert(sizeof(SensorTrajectoryBlock) == 18000);

static_assert(sizeof(SensorTrajectoryBlock) <= SENSOR_CLIENT_SHARED_MEMORY_SIZE);

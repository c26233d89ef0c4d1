#pragma once
// Where a shot analysis writes: its log lines, its image dumps, the shot description and the
// renames of its folder. The capture thread's analysis writes into the shot folder
// (ShotFolder); a benchmark measures the computation alone (NoShotOutput); tests keep what
// was written in memory.
#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>

#include "camera/shot_store.h"
#include "common/sensor_records.h"
#include "handoff/shot_handoff.h"
#include "platform/profile.h"

class CMainCamera;

class ShotOutput : public HandOffOutput {
  public:
    virtual ~ShotOutput() = default;

    // False when nothing is kept, so that lines need not be formatted at all.
    virtual bool Keeps() const { return true; }
    // Makes the place the lines and files go to; called once the burst is in.
    virtual void Open() {}
    // One log line, with its line feed.
    void Line(const char* line) override = 0;
    // A frame of the camera's region as an analysis image file of the folder.
    virtual void Image(const unsigned char* frame, int width, int height, const char* fileName) = 0;
    // The same, of a frame that is 0 outside `nonzero`: only that part need be copied.
    virtual void ImageWithin(const unsigned char* frame, int width, int height,
                             const CRectT& nonzero, const char* fileName) {
        (void)nonzero;
        Image(frame, width, height, fileName);
    }
    // "shot.ini" of the folder, from the camera's current members.
    void ShotIni() override = 0;
    // Renames the folder to its name plus the suffix ("---", "(fps)---").
    void Move(const char* suffix) override = 0;

    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void ImageNamed(const unsigned char* frame, int width, int height, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    void ImageNamed(const unsigned char* frame, int width, int height, const CRectT& nonzero,
                    const char* format, ...) __attribute__((format(printf, 6, 7)));

  private:
    void ImageNamedFrom(const unsigned char* frame, int width, int height, const CRectT& nonzero,
                        const char* format, va_list args) __attribute__((format(printf, 6, 0)));
};

// The folder ./data/(name) of one shot under the camera's working directory, with its log.
// Its log lines, image dumps and "shot.ini" are kept in the camera's shot store and written
// when the folder is moved to its final name (after the golf client has the shot), the name
// given only once everything is written; a debug line says when that failed or came late.
// A second folder of the same camera made while one keeps its files (the analysis makes one at
// a time; tests, benchmarks) writes its own at once, so neither loses any.
class ShotFolder final : public ShotOutput {
  public:
    // Forms the name from the local time and the camera's role ("(TopMain)", "(TopSide)"; a
    // check-view camera gets the time alone). Nothing is created yet.
    explicit ShotFolder(CMainCamera& camera);
    // Writes what is still kept.
    ~ShotFolder() override;
    ShotFolder(const ShotFolder&) = delete;
    ShotFolder& operator=(const ShotFolder&) = delete;

    // Creates ./data, ./data/club_path and the shot folder. A name that is taken already (a
    // second shot in the same second) gets "_2", "_3" ...: an existing folder is never
    // reused. Failures are not reported: the lines and files then go nowhere.
    void Open() override;

    const std::string& Name() const { return m_name; }
    const std::string& Path() const { return m_path; }
    const std::string& LogPath() const { return m_logPath; }

    void Line(const char* line) override;
    void Image(const unsigned char* frame, int width, int height, const char* fileName) override;
    void ImageWithin(const unsigned char* frame, int width, int height, const CRectT& nonzero,
                     const char* fileName) override;
    // Takes the camera's members for "shot.ini" now; the file follows with the others.
    void ShotIni() override;
    // Writes what is kept and frees the camera's store for the next shot, then renames; what
    // comes after is written at once.
    void Move(const char* suffix) override;
    // Writes the kept log lines, image dumps and "shot.ini" into the folder.
    void Flush();

  private:
    void SetName(std::string name);
    // Writes what is kept and gives the camera's store back.
    void Release();

    CMainCamera& m_camera;
    ShotStore* m_store = nullptr;  // the camera's, while this folder keeps its files there
    bool m_opened = false;
    std::optional<platform::profile::Batch> m_ini;
    std::uint32_t m_started;  // millisecond tick at the trigger
    std::string m_root;       // ./data of the working directory
    std::string m_name;
    std::string m_path;
    std::string m_logPath;
};

// The values of "shot.ini" from the camera's current members.
platform::profile::Batch ShotIniOf(const CMainCamera& camera);

// Keeps nothing: the analysis' computation alone.
class NoShotOutput final : public ShotOutput {
  public:
    bool Keeps() const override { return false; }
    void Line(const char*) override {}
    void Image(const unsigned char*, int, int, const char*) override {}
    void ImageWithin(const unsigned char*, int, int, const CRectT&, const char*) override {}
    void ShotIni() override {}
    void Move(const char*) override {}
};

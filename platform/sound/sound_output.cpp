// The two outputs: the machine's sound device through SDL2 audio, and the null output, which
// has no device and no thread (the layer moves its channels on with the clock, sound.cpp).

#include "platform/os/os_sdl.h"
#include "platform/sound/sound_local.h"

#include <cstdio>
#include <cstring>

namespace sound {

namespace {

class NullOutput : public OutputImpl {
public:
    std::vector<std::string> Drivers() override { return {"Null output"}; }
    bool Start(int32_t driver, int32_t rate) override { return true; }
    void Stop() override {}
    bool IsNull() const override { return true; }
};

class SdlOutput : public OutputImpl {
public:
    ~SdlOutput() override {
        Stop();
        if (up_)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    std::vector<std::string> Drivers() override {
        std::vector<std::string> names;
        if (!Up())
            return names;
        int count = SDL_GetNumAudioDevices(0);
        if (count < 0) {
            // The back end cannot list its devices, but its default one may still open.
            defaultOnly_ = true;
            names.push_back("Default output");
            return names;
        }
        defaultOnly_ = false;
        for (int i = 0; i < count; i++) {
            const char *name = SDL_GetAudioDeviceName(i, 0);
            if (name) {
                names.push_back(name);
            } else {
                char text[32];
                std::snprintf(text, sizeof text, "Output %d", i + 1);
                names.push_back(text);
            }
        }
        return names;
    }

    bool Start(int32_t driver, int32_t rate) override {
        if (!Up())
            return false;
        std::vector<std::string> names = Drivers();
        if (driver < 0 || driver >= (int32_t)names.size())
            return false;
        SDL_AudioSpec want, have;
        std::memset(&want, 0, sizeof want);
        want.freq = rate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        // About 23 ms a buffer at either rate.
        want.samples = rate > 32000 ? 1024 : 512;
        want.callback = Callback;
        // SDL converts when the device wants another format: the mixer keeps its rate.
        const char *name = defaultOnly_ ? nullptr : names[(size_t)driver].c_str();
        device_ = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
        if (device_ == 0)
            return false;
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void Stop() override {
        if (device_ != 0)
            SDL_CloseAudioDevice(device_);
        device_ = 0;
    }

    bool IsNull() const override { return false; }

private:
    bool up_ = false;
    bool defaultOnly_ = false;
    SDL_AudioDeviceID device_ = 0;

    bool Up() {
        if (!up_)
            up_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        return up_;
    }

    static void Callback(void *, Uint8 *stream, int len) {
        PullFrames((int16_t *)stream, len / (int)(2 * sizeof(int16_t)));
    }
};

} // namespace

std::unique_ptr<OutputImpl> NewNullOutput() { return std::make_unique<NullOutput>(); }

std::unique_ptr<OutputImpl> NewSdlOutput() { return std::make_unique<SdlOutput>(); }

} // namespace sound

/*
 * Turns a sheet's settings into a volume request, simulates and renders it, and copies each frame
 * into sheet-sized buffers for colour, lighting and motion. VolumeRequestOf comes first;
 * RenderVolumeSheet then fills the layer and motion field of a TVolumeSheet. LayParticleMotion
 * needs both afterwards, to mix the motion of particles in front of the gas into that field. Sheet
 * buffers are indexed by row times sheet size plus column.
 */
#include "generator/VolumetricSheet.h"

#include <algorithm>
#include <chrono>
#include <cmath>

static_assert(DefaultVolumeVoxels == 48, "the smoke list's \"Voxels\" row gives the volume's default");

namespace {

// Clamps, then rounds to nearest by adding a half before the cast truncates: 0.5 gives 128, and
// 1.0 gives 255.
uint8_t ToByte(float AValue) {
    return static_cast<uint8_t>(std::clamp(AValue, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Below this the gas leaves a texel as it was, and its motion is not the
// texel's.
constexpr float kSeen = 1.0f / 255.0f;

} // namespace

TVolumeRequest VolumeRequestOf(const TSheetRequest& ARequest, const TSmokyParameters& AValues, uint64_t ASeed) {
    TVolumeRequest v;
    v.Burst.Count = AValues.Fire.Count;
    v.Burst.RandomCount = AValues.Fire.Range;
    v.Burst.Spread = AValues.Fire.Spread;
    v.Burst.Velocity = AValues.Fire.Velocity;
    v.Burst.Size = AValues.Fire.Size;
    const TSmokeValues& s = AValues.Smoke;
    v.Gas.SmokeAmount = s.Amount;
    v.Gas.SmokeDarkness = s.Darkness;
    v.Gas.RiseSpeed = s.RiseSpeed;
    v.Gas.FireLifetime = s.FireLifetime;
    v.Gas.Turbulence = s.Turbulence;
    v.Light = {s.LightAngle, s.LightElevation, s.Ambient};
    v.Voxels = std::clamp(s.Voxels, MinVolumeVoxels, MaxVolumeVoxels);
    v.Seed = ASeed;
    const TSheetLayout& layout = ARequest.Layout;
    v.FrameCount = layout.Cells * layout.Cells;
    int32_t w = layout.Size, h = layout.Size;
    // All frames share one image size, so it has to fit the smallest draw rectangle: widths of 33
    // and 34 pixels give 33.
    for (int32_t f = 0; f < v.FrameCount; ++f) {
        const TPixelRect r = FrameDrawRect(layout, f);
        w = std::min(w, r.W);
        h = std::min(h, r.H);
    }
    // Keeps the image at least one pixel each way, even for an empty draw rectangle.
    v.FrameWidth = std::max(w, 1);
    v.FrameHeight = std::max(h, 1);
    v.CellWidth = FrameCellRect(layout, 0).W;
    return v;
}

// Centres the image in the frame's draw rectangle. An odd spare pixel falls on the right or
// bottom: 33 pixels in 34 gives an offset of 1 / 2 = 0.
TPixelRect VolumeFramePlace(const TSheetLayout& ALayout, int32_t AFrame, int32_t AWidth, int32_t AHeight) {
    const TPixelRect r = FrameDrawRect(ALayout, AFrame);
    return {r.X + (r.W - AWidth) / 2, r.Y + (r.H - AHeight) / 2, AWidth, AHeight};
}

// Returns false when cancelled. AVolume is a copy, so its outputs and progress callback can be set
// here without touching the caller's request.
bool RenderVolumeSheet(TVolumeRequest AVolume, const TSheetLayout& ALayout, const TLitOutputs& AOutputs, bool AMotion,
                       const TVolumeSheetProgress& AProgress, TVolumeSheet& ASheet, TSheetLighting& ALighting,
                       const TVolumeFrameSink& AHdrFrame, TVolumeAnimation* AGas) {
    AVolume.Outputs = {AOutputs.Lightmaps, AOutputs.Emission, AOutputs.Normals, AMotion};
    const int32_t frames = AVolume.FrameCount;
    // A missing callback counts as permission to go on. Rendering reports at most frames - 1, so
    // 64 frames stop at 63 of 64.
    AVolume.Progress = [&](TVolumePhase APhase, int32_t ADone, int32_t ATotal) {
        if (APhase == TVolumePhase::Simulating)
            return !AProgress.Steps || AProgress.Steps(ADone, ATotal);
        // The particles drawn after the gas finish the count.
        return !AProgress.Frames || AProgress.Frames(std::min(ADone, frames - 1), frames);
    };
    TVolumeSimulation simulation = SimulateVolume(AVolume);
    ASheet.SimulateSeconds = simulation.Seconds;
    if (simulation.Cancelled)
        return false;

    const size_t size = static_cast<size_t>(ALayout.Size);
    const size_t texels = size * size;
    ASheet.Layer = TZeroedTexels<uint8_t>(texels * 4);
    ALighting.Size = ALayout.Size;
    // Maps are allocated only when empty. Those already filled are kept, since the gas is combined
    // with their content below, and they must have this sheet's size.
    if (AOutputs.Lightmaps && ALighting.Rtb.empty()) {
        ALighting.Rtb = TZeroedTexels<float>(texels * 4);
        ALighting.Lbf = TZeroedTexels<float>(texels * 4);
    }
    if (AOutputs.Emission && ALighting.Emission.empty())
        ALighting.Emission = TZeroedTexels<float>(texels);
    if (AOutputs.Normals && ALighting.Normals.empty())
        ALighting.Normals = TZeroedTexels<float>(texels * 4);
    TMotionField& motion = ASheet.Motion;
    if (AMotion) {
        motion = {};
        motion.Size = ALayout.Size;
        motion.U.assign(texels, 0);
        motion.V.assign(texels, 0);
        motion.Covered.assign(texels, 0);
    }

    const auto start = std::chrono::steady_clock::now();
    const bool finished = RenderVolumeFrames(AVolume, simulation, [&](int32_t AFrame, TVolumeFrameImages&& AImages) {
        const TPixelRect place = VolumeFramePlace(ALayout, AFrame, AImages.Width, AImages.Height);
        for (int32_t y = 0; y < AImages.Height; ++y) {
            // Clipping to the sheet keeps the index computed from sx and sy inside the buffers.
            const int32_t sy = place.Y + y;
            if (sy < 0 || sy >= ALayout.Size)
                continue;
            for (int32_t x = 0; x < AImages.Width; ++x) {
                const int32_t sx = place.X + x;
                if (sx < 0 || sx >= ALayout.Size)
                    continue;
                const size_t from = static_cast<size_t>(y) * static_cast<size_t>(AImages.Width) + static_cast<size_t>(x);
                const size_t at = static_cast<size_t>(sy) * size + static_cast<size_t>(sx);
                const float* colour = &AImages.Color[from * 4];
                for (int c = 0; c < 4; ++c)
                    ASheet.Layer[at * 4 + c] = ToByte(colour[c]);
                if (!AImages.Rtb.empty() && !ALighting.Rtb.empty())
                    for (int c = 0; c < 4; ++c) {
                        // These two maps are overwritten, whereas emission is added and normals go
                        // beneath what is already there.
                        ALighting.Rtb[at * 4 + c] = AImages.Rtb[from * 4 + c];
                        ALighting.Lbf[at * 4 + c] = AImages.Lbf[from * 4 + c];
                    }
                if (!AImages.Emission.empty() && !ALighting.Emission.empty())
                    ALighting.Emission[at] += AImages.Emission[from];
                if (!AImages.Normals.empty() && !ALighting.Normals.empty()) {
                    // The particles are drawn over the gas.
                    float* n = &ALighting.Normals[at * 4];
                    // Taken before the loop, which changes n[3] itself. With 0.25 there and 0.8
                    // from the gas, the fourth channel becomes 0.25 + 0.75 * 0.8 = 0.85.
                    const float through = 1 - std::clamp(n[3], 0.0f, 1.0f);
                    for (int c = 0; c < 4; ++c)
                        n[c] += through * AImages.Normals[from * 4 + c];
                }
                if (AMotion && !AImages.MotionU.empty() && colour[3] >= kSeen) {
                    motion.U[at] = AImages.MotionU[from];
                    motion.V[at] = AImages.MotionV[from];
                    motion.Covered[at] = 1;
                    motion.MaxLength = std::max(motion.MaxLength, std::hypot(motion.U[at], motion.V[at]));
                }
            }
        }
        // Comes last because the images are moved away; the copying above still needs them.
        if (AHdrFrame)
            AHdrFrame(AFrame, std::move(AImages));
    });
    ASheet.RenderSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!finished) {
        ASheet = {};
        return false;
    }
    // Waits for all frames, as Covered is complete only then.
    if (AMotion)
        FillUncoveredMotion(motion, ALayout, frames);
    if (AGas)
        *AGas = std::move(simulation.Animation);
    return true;
}

// Averages both motions by visibility: the particles count by their weight, the gas by its layer
// alpha seen through them. Weight 0.5 over alpha 204 gives 0.5 and 0.5 * 0.8 = 0.4, so U of 10 and
// 1 become 5.4 / 0.9 = 6. Without gas motion at a texel, the particles' is taken whole. Mismatched
// sizes leave the field untouched.
void LayParticleMotion(TVolumeSheet& ASheet, const TMotionField& AParticles, const std::vector<float>& AWeights,
                       const TSheetLayout& ALayout) {
    TMotionField& field = ASheet.Motion;
    const size_t texels = field.U.size();
    if (field.Size != AParticles.Size || AParticles.U.size() != texels || AWeights.size() != texels ||
        ASheet.Layer.size() != texels * 4)
        return;
    for (size_t i = 0; i < texels; ++i) {
        if (!AParticles.Covered[i])
            continue;
        const float front = std::min(AWeights[i], 1.0f);
        const float behind = field.Covered[i] ? (1 - front) * (ASheet.Layer[i * 4 + 3] / 255.0f) : 0.0f;
        // Avoids dividing by zero; written as a negation, it also skips a NaN weight.
        if (!(front + behind > 0))
            continue;
        field.U[i] = (front * AParticles.U[i] + behind * field.U[i]) / (front + behind);
        field.V[i] = (front * AParticles.V[i] + behind * field.V[i]) / (front + behind);
        field.Covered[i] = 1;
        // The maximum only grows, so it stays an upper bound even when mixing shortens the longest
        // vector.
        field.MaxLength = std::max(field.MaxLength, std::hypot(field.U[i], field.V[i]));
    }
    // Run again because the loop has changed vectors and marked more texels as covered.
    FillUncoveredMotion(field, ALayout, ALayout.Cells * ALayout.Cells);
}

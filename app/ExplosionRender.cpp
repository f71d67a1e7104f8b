// Drawing one frame of the explosion where the caller's matrices put it:
// the model advances one step (explosion/ExplosionFrames.cpp) and the frame
// is drawn as the sheet draws it (generator/FrameDrawing.cpp), with the
// window's texture registry.
#include "explosion/Explosion.h"

#include "app/KerbloomState.h"
#include "generator/FrameDrawing.h"

void TExplosion::Render(int32_t ACurrentFrame, int32_t ANumFrames, float ATimeFactor) {
    TFrameList one;
    one.Scale = Scale;
    one.Textures = {BaseTexture, SparkTexture};
    one.Frames.push_back(Advance(ACurrentFrame, ANumFrames, ATimeFactor));
    if (TextureManager)
        DrawFrame(one, 0, *TextureManager);
}

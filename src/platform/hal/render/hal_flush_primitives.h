#pragma once

// Makes everything queued visible: brings the GPU copy of VRAM up to date, completes a pending read-back, then
// draws the batch when it holds a split. Every caller of Hal_DrawPrimitive ends its drawing with this, as does
// a caller that changed VRAM and wants the change seen.
void Hal_FlushPrimitives();

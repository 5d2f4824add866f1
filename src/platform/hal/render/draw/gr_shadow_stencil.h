#pragma once

// The stencil of the shadow table: every shadow triangle darkens a pixel at most once, however many overlap
// there, by inverting stencil bit 1 on the first draw and failing the test where it is already set.
// Afterwards the stencil is cleared and left as the ordering-table splits expect it. While the sequence runs
// the state cache's stencil override keeps the splits from setting their own stencil modes. Main thread only.

// Clears stencil bit 1 and makes every draw pass only where it is clear, inverting it where a draw lands.
void GR_BeginShadowStencil();

// Clears stencil bit 1 again and restores the ordering tables' test (NOTEQUAL 1 over all bits, REPLACE on a
// failed stencil test); the next split sets its own mode.
void GR_EndShadowStencil();

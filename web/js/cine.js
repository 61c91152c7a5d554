// The AI Film window parts and the film job.

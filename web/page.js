'use strict';
// The page's own flow: the boxes, the file runs, the question and the messages. All conversion
// and cipher work happens in the worker, which holds the core.
(() => {
  const $ = (id) => document.getElementById(id);

  // --- The worker ---------------------------------------------------------------------------------
  const workerUrl = URL.createObjectURL(
      new Blob([$('worker-source').textContent], {type: 'text/javascript'}));
  const worker = new Worker(workerUrl);
  let nextId = 1;
  const pending = new Map();
  const progressListeners = new Map();
  let markStarted;
  const started = new Promise((resolve) => { markStarted = resolve; });

  worker.onmessage = ({data}) => {
    if (data.type === 'started') {
      markStarted();
    } else if (data.type === 'progress') {
      const listener = progressListeners.get(data.id);
      if (listener) listener(data);
    } else if (data.type === 'reply' || data.type === 'fileDone') {
      const call = pending.get(data.id);
      pending.delete(data.id);
      if (!call) return;
      if (data.failure) call.reject(new Error(data.failure));
      else call.resolve(data);
    }
  };
  worker.postMessage({type: 'start', core: $('core').textContent.trim()});

  async function call(type, args = {}, onProgress = null) {
    await started;
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, {resolve, reject});
      if (onProgress) progressListeners.set(id, onProgress);
      worker.postMessage({type, id, ...args});
    }).finally(() => progressListeners.delete(id));
  }

  // --- Words, as the window has them ---------------------------------------------------------------
  function byteSizeText(bytes) {
    if (bytes < 1000) return `${bytes} 字节`;
    const units = ['kB', 'MB', 'GB', 'TB', 'PB', 'EB'];
    let value = bytes / 1000;
    let unit = 0;
    while (value >= 999.5 && unit + 1 < units.length) {
      value /= 1000;
      ++unit;
    }
    return `${value < 9.95 ? value.toFixed(1) : Math.round(value)} ${units[unit]}`;
  }

  function durationText(totalSeconds) {
    const seconds = Math.max(0, Math.round(totalSeconds));
    if (seconds < 60) return `${seconds} 秒`;
    if (seconds < 600) {
      const rest = seconds % 60;
      return rest === 0 ? `${seconds / 60} 分钟` : `${Math.floor(seconds / 60)} 分 ${rest} 秒`;
    }
    const minutes = Math.floor((seconds + 30) / 60);
    if (minutes < 60) return `${minutes} 分钟`;
    const rest = minutes % 60;
    return rest === 0 ? `${minutes / 60} 小时` : `${Math.floor(minutes / 60)} 小时 ${rest} 分钟`;
  }

  // The file's name as a message shows it: control characters escaped, as in the window.
  function shownName(name) {
    return name.replace(/[\u0000-\u001f\u007f]/g, (c) => {
      const named = {'\n': '\\n', '\r': '\\r', '\t': '\\t'}[c];
      return named || `\\${c.charCodeAt(0).toString(8).padStart(3, '0')}`;
    });
  }

  const armorReasons = {
    2: '缺少结束行 -----END KESTRUNE BLOCK-----',
    3: '有不止一个加密块，请只复制一个',
    4: 'Base64 行长不对（每行 64 个字符，只有最后一行可以较短）',
    5: '含有不属于 Base64 的字符',
    6: 'Base64 末尾的填充不对',
    7: 'Base64 末尾含有多余的位',
  };
  const kArmorNoBlock = 1;
  const kArmoredTooShort = 100;

  function problemText(direction, name, problem) {
    const shown = shownName(name);
    switch (problem.code) {
      case 'empty':
        return `文件 “${shown}” 是空的，没有可以${direction === 'encrypt' ? '加密' : '解密'}的内容。`;
      case 'tooShort':
        return problem.file && problem.file.size < 9
            ? `文件 “${shown}” 只有 ${problem.file.size} 个字节，不是加密文件：加密文件至少有 9 个字节。`
            : `文件 “${shown}” 中的加密块太短，不含任何内容。`;
      case 'notABlock':
        return `文件 “${shown}” 不是加密文件。`;
      case 'noArmor':
        return `文件 “${shown}”：这既不是加密文件，也不含文本格式的加密块。`;
      case 'damagedArmor': {
        const where = problem.line > 0 ? `（第 ${problem.line} 行）` : '';
        return `文件 “${shown}” 中的加密块无法读取${where}：${armorReasons[problem.error] || '已损坏'}`;
      }
      case 'tooLarge':
        return `文件 “${shown}” 太大：这个浏览器不能直接写入磁盘，结果只能在内存中组装后下载，最大 ${byteSizeText(downloadLimit)}。`;
      default:
        return `无法${direction === 'encrypt' ? '加密' : '解密'}文件 “${shown}”：${problem.reason || '未知的问题'}`;
    }
  }

  // --- Messages and the question -------------------------------------------------------------------
  function say(box, text, kind = '') {
    box.textContent = text;
    box.className = `message ${kind}`;
  }

  // Asks a yes/no question in a modal dialog, No being the default (Enter and Esc answer No).
  function ask(text) {
    const dialog = $('question');
    $('question-text').textContent = text;
    return new Promise((resolve) => {
      const finish = (yes) => {
        dialog.removeEventListener('close', onClose);
        $('question-yes').onclick = null;
        $('question-no').onclick = null;
        if (dialog.open) dialog.close();
        resolve(yes);
      };
      const onClose = () => finish(false);
      dialog.addEventListener('close', onClose);
      $('question-yes').onclick = () => finish(true);
      $('question-no').onclick = () => finish(false);
      dialog.showModal();
      $('question-no').focus();
    });
  }

  // --- Keys ------------------------------------------------------------------------------------------
  const encryptionKey = () => $('encryption-key').value;
  const decryptionKey = () => $('decryption-key').value;

  // --- Files ---------------------------------------------------------------------------------------
  const canStream = typeof window.showSaveFilePicker === 'function';
  // Without streaming the result is assembled as a blob before the download. Chromium keeps large
  // blobs on disk, other browsers in memory: the limit follows the device's memory where the
  // browser tells it, else 1 GB.
  const downloadLimit = (() => {
    const memoryGiB = navigator.deviceMemory || 0;
    if (memoryGiB >= 4) return 2 * 1024 ** 3;
    if (memoryGiB > 0) return memoryGiB * 1024 ** 3 / 4;
    return 1024 ** 3;
  })();
  $('save-hint').textContent = canStream
      ? '结果直接写入你选择的位置，文件大小不限。'
      : `这个浏览器不能直接写入磁盘：结果先在内存中组装，再下载，每个文件最大 ${byteSizeText(downloadLimit)}。`;

  let chosenFiles = [];
  let pendingDirection = null;
  let running = false;

  function showFiles() {
    const list = $('file-list');
    list.replaceChildren(...chosenFiles.map((file) => {
      const item = document.createElement('li');
      const name = document.createElement('span');
      name.textContent = file.name;
      const size = document.createElement('span');
      size.className = 'size';
      size.textContent = byteSizeText(file.size);
      item.append(name, size);
      return item;
    }));
  }

  function takeFiles(files) {
    chosenFiles = Array.from(files);
    showFiles();
    say($('file-message'), '');
    if (pendingDirection && chosenFiles.length > 0) {
      const direction = pendingDirection;
      pendingDirection = null;
      runFiles(direction);
    }
  }

  $('choose-files').addEventListener('click', () => $('file-input').click());
  $('file-input').addEventListener('change', (event) => takeFiles(event.target.files));
  const dropZone = $('files');
  dropZone.addEventListener('dragover', (event) => {
    event.preventDefault();
    $('drop-zone').classList.add('over');
  });
  dropZone.addEventListener('dragleave', () => $('drop-zone').classList.remove('over'));
  dropZone.addEventListener('drop', (event) => {
    event.preventDefault();
    $('drop-zone').classList.remove('over');
    takeFiles(event.dataTransfer.files);
  });

  // The rate over the last five seconds, and the time left at that rate, after the first second.
  class RateEstimate {
    constructor() { this.samples = []; this.start = performance.now(); }
    add(done) {
      const now = performance.now();
      this.samples.push({now, done});
      while (this.samples.length > 2 && now - this.samples[1].now >= 5000) this.samples.shift();
    }
    rate() {
      const first = this.samples[0];
      const last = this.samples[this.samples.length - 1];
      if (!first || last.now - this.start < 1000 || last.now - first.now <= 0) return null;
      return (last.done - first.done) / ((last.now - first.now) / 1000);
    }
  }

  function showProgress(label, done, total, estimate) {
    $('progress').hidden = false;
    $('progress-label').textContent = label;
    $('progress-bar').value = total > 0 ? done / total : 0;
    let text = `已完成 ${byteSizeText(done)} / ${byteSizeText(total)}`;
    const rate = estimate && estimate.rate();
    if (rate && rate > 0) {
      text += `，每秒 ${byteSizeText(Math.round(rate))}`;
      text += `，还需约 ${durationText(Math.ceil((total - done) / rate))}`;
    }
    $('progress-figures').textContent = text;
  }

  function setRunning(on) {
    running = on;
    for (const id of ['encrypt-files', 'decrypt-files', 'choose-files']) $(id).disabled = on;
    $('progress').hidden = !on;
    if (on) $('cancel').focus();
  }

  let cancelRun = false;
  $('cancel').addEventListener('click', () => {
    cancelRun = true;
    worker.postMessage({type: 'cancel'});
  });

  function isAbort(error) {
    return error && (error.name === 'AbortError' || error.name === 'NotAllowedError');
  }

  // Where the planned files go: {handles}, a file handle for each (one file: the save dialog) or
  // null for downloads; or, for several, {folder, names, existing}: a folder, asking once before
  // replacing files there, in which each target is made only when its file's turn comes. Nothing
  // when the user cancelled a dialog.
  async function chooseTargets(direction, plan) {
    if (!canStream) return {handles: plan.map(() => null)};
    if (plan.length === 1) {
      const handle = await window.showSaveFilePicker({suggestedName: plan[0].name});
      return {handles: [handle]};
    }
    const folder = await window.showDirectoryPicker({mode: 'readwrite'});
    const names = plan.map((item) => item.name);
    const existing = new Set();
    for (const name of names) {
      try {
        await folder.getFileHandle(name);
        existing.add(name);
      } catch (error) {
        // Not there: nothing would be replaced.
      }
    }
    if (existing.size > 0 &&
        !(await ask(`所选文件夹中已有 ${existing.size} 个同名文件，结果会替换它们。\n\n仍然要继续吗？`))) {
      return null;
    }
    return {folder, names, existing};
  }

  // The target of the file at index, made now in a chosen folder; with the name to remove again
  // when the file is not written (a replaced file keeps its old bytes by itself).
  async function openTarget(targets, index) {
    if (!targets.folder) return {handle: targets.handles[index], made: null};
    const name = targets.names[index];
    const handle = await targets.folder.getFileHandle(name, {create: true});
    return {handle, made: targets.existing.has(name) ? null : name};
  }

  function download(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  async function runFiles(direction) {
    if (running) return;
    if (chosenFiles.length === 0) {
      pendingDirection = direction;
      $('file-input').click();
      return;
    }
    const message = $('file-message');
    say(message, '');
    const files = chosenFiles.slice();
    const problems = [];
    const plan = [];
    // Everything that can be checked is checked before anything is written.
    for (const file of files) {
      if (file.size === 0) {
        problems.push({file, code: 'empty'});
        continue;
      }
      if (!canStream && file.size > downloadLimit) {
        problems.push({file, code: 'tooLarge'});
        continue;
      }
      // The result's name, by the rule of the tool and the window (".kes" in any case).
      const {name} = await call('resultName', {direction, name: file.name});
      if (direction === 'encrypt') {
        plan.push({file, name, armored: false, checkHeader: false});
        continue;
      }
      // What the command layer makes of the file's first bytes, and what to do with it.
      const {form, line, error, choice, forced} = await call('inspect', {file});
      if (form === 'damagedArmor') {
        problems.push({file, code: 'damagedArmor', line, error});
      } else if (choice.verdict === 'refuse') {
        problems.push({file, code: form === 'empty' ? 'empty' : 'tooShort'});
      } else if (choice.verdict === 'ask') {
        // One file: a question, default No; in a run of several, such files are skipped.
        if (files.length === 1 &&
            await ask(`文件 “${shownName(file.name)}” 看起来不是加密文件：解密它只会得到没有意义的数据。\n\n仍然要解密吗？`)) {
          plan.push({file, name, armored: forced.armored, checkHeader: forced.checkHeader});
        } else if (files.length > 1) {
          problems.push({file, code: 'notABlock'});
        }
      } else {
        // Text without a BEGIN line near its start is read as armor all the same: the block may
        // come later in a long mail, and if none does, the file gets words that say so.
        plan.push({file, name, armored: choice.armored, checkHeader: choice.checkHeader});
      }
    }
    let targets = {handles: []};
    if (plan.length > 0) {
      try {
        targets = await chooseTargets(direction, plan);
      } catch (error) {
        if (!isAbort(error)) say(message, `无法打开保存位置：${error.message}`, 'error');
        return;
      }
      if (!targets) return;
    }
    setRunning(true);
    cancelRun = false;
    let written = 0;
    let cancelled = false;
    const total = plan.reduce((sum, item) => sum + item.file.size, 0);
    let before = 0;
    const estimate = new RateEstimate();
    try {
      for (let index = 0; index < plan.length && !cancelRun; ++index) {
        const {file, name, armored, checkHeader} = plan[index];
        const label = `${direction === 'encrypt' ? '正在加密' : '正在解密'}文件 “${shownName(file.name)}”…` +
                      (plan.length > 1 ? `（第 ${index + 1} 个文件，共 ${plan.length} 个）` : '');
        showProgress(label, before, total, estimate);
        const key = direction === 'encrypt' ? encryptionKey() : decryptionKey();
        let target;
        try {
          target = await openTarget(targets, index);
        } catch (error) {
          before += file.size;
          problems.push({file, code: 'failed', reason: error.message});
          continue;
        }
        const outcome = await call('file', {index, direction, file, key, armored, checkHeader, handle: target.handle},
                                   ({done}) => {
                                     estimate.add(before + done);
                                     showProgress(label, before + done, total, estimate);
                                   });
        before += file.size;
        if (outcome.outcome !== 'written' && target.made !== null) {
          // A failed or cancelled file leaves no empty file under its result's name.
          await targets.folder.removeEntry(target.made).catch(() => {});
        }
        if (outcome.outcome === 'written') {
          ++written;
          if (outcome.blob) download(outcome.blob, name);
        } else if (outcome.outcome === 'cancelled') {
          cancelled = true;
        } else {
          problems.push({file, ...outcome});
        }
      }
    } finally {
      setRunning(false);
    }
    const verb = direction === 'encrypt' ? '加密' : '解密';
    const lines = problems.map((problem) => problemText(direction, problem.file.name, problem));
    if (cancelled || cancelRun) lines.push(`已取消：正在处理的文件没有写入${written > 0 ? `，之前的 ${written} 个已${verb}` : ''}。`);
    if (lines.length > 0) {
      say(message, lines.join('\n'), 'error');
    } else if (written > 0) {
      say(message, `已${verb} ${written} 个文件。`, 'ok');
    }
    $(direction === 'encrypt' ? 'encrypt-files' : 'decrypt-files').focus();
  }

  $('encrypt-files').addEventListener('click', () => runFiles('encrypt'));
  $('decrypt-files').addEventListener('click', () => runFiles('decrypt'));

  // --- Text ----------------------------------------------------------------------------------------
  // The window's boxes hold CR LF line breaks; a text area gives LF (or, pasted, CR).
  const windowsLines = (text) => text.replace(/\r\n|\r|\n/g, '\r\n');

  async function decryptArmored(text) {
    const message = $('text-message');
    const reply = await call('decryptText', {text, key: decryptionKey()});
    if (reply.error === kArmorNoBlock) {
      say(message, '没有找到加密块。请粘贴以 -----BEGIN KESTRUNE BLOCK----- 开始、以 -----END KESTRUNE BLOCK----- 结束的整段文字。', 'error');
      return false;
    }
    if (reply.error === kArmoredTooShort) {
      say(message, '加密块太短，不含任何内容。', 'error');
      return false;
    }
    if (reply.error !== 0) {
      const where = reply.line > 0 ? `（第 ${reply.line} 行）` : '';
      say(message, `加密块无法读取${where}：${armorReasons[reply.error]}`, 'error');
      return false;
    }
    $('decrypted-text').value = reply.text;
    return true;
  }

  $('round-trip').addEventListener('click', async () => {
    const message = $('text-message');
    say(message, '');
    const plain = windowsLines($('plain-text').value);
    if (plain === '') {
      $('armored-text').value = '';
      $('decrypted-text').value = '';
      return;
    }
    const {armored} = await call('encryptText', {text: plain, key: encryptionKey()});
    $('armored-text').value = armored;
    if (await decryptArmored(armored)) say(message, '已加密。加密块可以复制后发邮件或聊天。', 'ok');
  });

  $('decrypt-block').addEventListener('click', async () => {
    say($('text-message'), '');
    if (await decryptArmored($('armored-text').value)) say($('text-message'), '已解密。', 'ok');
  });

  $('copy-block').addEventListener('click', async () => {
    const box = $('armored-text');
    const message = $('text-message');
    if (box.value.trim() === '') {
      say(message, '还没有加密块：请先按“动态加密解密”。', 'error');
      return;
    }
    try {
      await navigator.clipboard.writeText(box.value);
    } catch (error) {
      box.select();
      if (!document.execCommand('copy')) {
        say(message, '无法写入剪贴板：请选中加密块后自己复制。', 'error');
        return;
      }
    }
    say(message, '加密块已复制到剪贴板。', 'ok');
  });

  // The warning's link moves the focus to the section, for keyboard and screen-reader users.
  document.querySelector('#warning a').addEventListener('click', () => {
    setTimeout(() => $('what-the-format-protects').focus(), 0);
  });

  // A small programmatic surface, for scripts that drive the page (its tests among them): the
  // same conversions the boxes use.
  window.kestrune = {
    ready: () => started,
    keyBytes: async (key) => (await call('keyBytes', {key})).bytes,
    textToBytes: async (text) => (await call('textToBytes', {text})).bytes,
    bytesToText: async (bytes) => (await call('bytesToText', {bytes})).text,
    canStream,
    downloadLimit,
  };
})();
